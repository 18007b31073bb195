/*
 * Builds a modal dialog with four drop-down lists, runs it, and stores what the user picked. The
 * lists start from the current `CaptureSelection`, and the device names and formats come from
 * `CaptureDevices_Linux`. The resolution list depends on the camera list: it is filled once before
 * the dialog shows and again whenever another camera is picked. On OK the shown texts go to
 * `CaptureSelection::store`, and the changes it returns are passed to
 * `CaptureDefaults_Linux::write`. Any other response leaves both untouched.
 */
#include "linux-desktop/plugins/CaptureSettingsDialog_Linux.h"

#include <string>
#include <vector>

#include "common/plugins/camera/CaptureSelection.h"
#include "linux-desktop/glib/GObjectPtr.h"
#include "linux-desktop/plugins/CaptureDefaults_Linux.h"
#include "linux-desktop/plugins/CaptureDevices_Linux.h"

namespace {

struct Lists {
    GtkComboBoxText* camera;
    GtkComboBoxText* microphone;
    GtkComboBoxText* resolution;
    GtkComboBoxText* encoder;
};

void fill(GtkComboBoxText* list, const std::vector<std::string>& texts, size_t selected) {
    gtk_combo_box_text_remove_all(list);
    for (const std::string& text : texts)
        gtk_combo_box_text_append_text(list, text.c_str());
    // With no entries there is nothing to select, and -1 is GTK's index for no active entry.
    // Otherwise `selected` must be a valid index into `texts`.
    gtk_combo_box_set_active(GTK_COMBO_BOX(list), texts.empty() ? -1 : int(selected));
}

void fillNames(GtkComboBoxText* list, const std::vector<std::string>& names,
               const std::string& selected) {
    fill(list, names, CaptureSelection::indexOfName(names, selected));
    // An empty list is greyed out. `run` later overrides this for the microphone and the encoder,
    // so its own calls must come after `fillNames`.
    gtk_widget_set_sensitive(GTK_WIDGET(list), !names.empty());
}

// Refills the list with the formats of the named camera, or leaves it empty when that camera is
// not found. The preselected entry comes from the stored selection, not from what the list showed
// before, so switching to another camera and back drops a resolution picked in between but not yet
// confirmed with OK.
void fillResolutions(GtkComboBoxText* list, const std::string& cameraName) {
    std::vector<std::string> texts;
    if (const auto camera = CaptureDevices_Linux::camera(cameraName)) {
        for (const CameraFormat& format : camera->formats())
            texts.push_back(format.text);
    }
    fill(list, texts,
         CaptureSelection::indexOfFormat(texts, CaptureSelection::instance().current().resolution));
}

std::string shownText(GtkComboBoxText* list) {
    // GTK returns a newly allocated string, which `g_autofree` releases, or null when no entry is
    // active. Null becomes an empty text, because a std::string must not be built from a null
    // pointer.
    g_autofree gchar* text = gtk_combo_box_text_get_active_text(list);
    return text ? text : "";
}

GtkComboBoxText* addList(GtkGrid* grid, int row, const char* label) {
    GtkWidget* caption = gtk_label_new_with_mnemonic(label);
    gtk_widget_set_halign(caption, GTK_ALIGN_END);
    GtkWidget* list = gtk_combo_box_text_new();
    gtk_widget_set_hexpand(list, TRUE);
    // Ties the underlined letter of the caption to the list, so that Alt with that letter moves
    // the focus there.
    gtk_label_set_mnemonic_widget(GTK_LABEL(caption), list);
    gtk_grid_attach(grid, caption, 0, row, 1, 1);
    gtk_grid_attach(grid, list, 1, row, 1, 1);
    return GTK_COMBO_BOX_TEXT(list);
}

// The button row gets the margins the lists have.
void spaceButtons(GtkDialog* dialog) {
    // The row is reached as the parent of the OK button, so the dialog must already have a button
    // for GTK_RESPONSE_OK.
    GtkWidget* buttons =
        gtk_widget_get_parent(gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_OK));
    gtk_box_set_spacing(GTK_BOX(buttons), 6);
    gtk_widget_set_margin_start(buttons, 12);
    gtk_widget_set_margin_end(buttons, 12);
    gtk_widget_set_margin_bottom(buttons, 12);
}

}  // namespace

bool CaptureSettingsDialog_Linux::run(GtkWindow* owner) {
    GtkWidget* dialog = gtk_dialog_new_with_buttons(
        "Capture Settings", owner,
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), "_Cancel",
        GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
    gtk_widget_set_size_request(grid, 460, -1);
    Lists lists{addList(GTK_GRID(grid), 0, "_Camera:"), addList(GTK_GRID(grid), 1, "_Microphone:"),
                addList(GTK_GRID(grid), 2, "_Resolution:"),
                addList(GTK_GRID(grid), 3, "_Video Encoder:")};
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid);

    const CaptureSelection::Texts selected = CaptureSelection::instance().current();
    std::vector<std::string> cameraNames;
    for (const CameraDevice& camera : CaptureDevices_Linux::cameras())
        cameraNames.push_back(camera.name());
    fillNames(lists.camera, cameraNames, selected.camera);
    fillNames(lists.microphone, CaptureDevices_Linux::microphoneNames(), selected.microphone);
    fillNames(lists.encoder, CaptureDevices_Linux::encoderNames(), selected.encoder);
    // Needs the camera list filled first, since it reads the camera from there. The "changed"
    // handler is connected further down, so filling the camera list above does not trigger it.
    fillResolutions(lists.resolution, shownText(lists.camera));
    // Photo mode: neither sound nor video encoding takes part.
    gtk_widget_set_sensitive(GTK_WIDGET(lists.microphone), FALSE);
    gtk_widget_set_sensitive(GTK_WIDGET(lists.encoder), FALSE);
    // `fillResolutions` does not touch the sensitivity, so it is set here once, by whether there
    // are cameras.
    gtk_widget_set_sensitive(GTK_WIDGET(lists.resolution), !cameraNames.empty());
    // The handler gets the resolution list as its user data, because a lambda must capture nothing
    // to become the plain function pointer GTK calls.
    g_signal_connect(lists.camera, "changed", G_CALLBACK(+[](GtkComboBox* camera, gpointer list) {
                         fillResolutions(GTK_COMBO_BOX_TEXT(list),
                                         shownText(GTK_COMBO_BOX_TEXT(camera)));
                     }),
                     lists.resolution);

    spaceButtons(GTK_DIALOG(dialog));
    gtk_widget_show_all(dialog);
    // The capture window may go while the dialog runs, and take the dialog with it.
    const GObjectPtr<GtkWidget> kept = retainObject(dialog);
    bool changed = false;
    // If the dialog is destroyed while it runs, `gtk_dialog_run` returns GTK_RESPONSE_NONE, so the
    // lists are not read after they are gone.
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
        const auto changes = CaptureSelection::instance().store(
            {shownText(lists.camera), shownText(lists.microphone), shownText(lists.encoder),
             shownText(lists.resolution)});
        CaptureDefaults_Linux::write(changes);
        // Pressing OK without altering a text counts as unchanged when `store` reports no changes.
        changed = !changes.empty();
    }
    gtk_widget_destroy(dialog);
    return changed;
}
