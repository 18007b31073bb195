/*
 * Reads the program's arguments with GLib's option parser and prints the help text from the same
 * option table. Both parse and usage build their context through makeContext, whose entries point
 * into a Parsed that the caller keeps on its stack. Parsing fills that Parsed and takes the known
 * options out of the argument list; what remains is then split into unknown options and candidates
 * for the launch URL.
 */
#include "linux-desktop/app/CommandLine.h"

#include <charconv>
#include <memory>

#include <glib.h>

namespace {

constexpr char kSummary[] =
    "Runs the web application installed beside this program. A LAUNCH-URL (for instance\n"
    "myscheme://form/42) is given to the page; when the application already runs, the\n"
    "running window receives it and comes to the front.";

constexpr char kEnvironment[] =
    "Environment:\n"
    "  XDG_DATA_HOME             parent of the data folder (default ~/.local/share): the\n"
    "                            web app's copy, files, databases and the diagnostic log\n"
    "  XDG_CONFIG_HOME           the database master key file when no keyring answers\n"
    "  DBUS_SESSION_BUS_ADDRESS  one running instance per application; the keyring\n"
    "  DISPLAY, WAYLAND_DISPLAY  the display the window opens on\n"
    "  http_proxy, https_proxy, no_proxy\n"
    "                            file transfers' proxies when the desktop names none\n"
    "  CURL_CA_BUNDLE            another CA bundle for file transfers\n"
    "  GDK_GL, WEBKIT_DISABLE_DMABUF_RENDERER\n"
    "                            kept as set; where no GPU render node exists the host\n"
    "                            sets them to \"disable\" and \"1\"\n"
    "  WEBKIT_INSPECTOR_*        ignored: only --remote_debugging_port opens the inspector";

// GLib writes through pointers into these fields, so a Parsed has to outlive the parse. The
// switches are gboolean, which is an int, because G_OPTION_ARG_NONE stores one; a bool would be
// too small for it.
struct Parsed {
    gboolean help = FALSE;
    gboolean version = FALSE;
    gboolean development = FALSE;
    int port = 0;
};

// Anything but a whole decimal number up to 65535 becomes 0: "9222" gives 9222, while "9222x"
// stops before the end, "70000" is over the limit and "-1" does not parse as unsigned.
int readPort(const char* text) {
    if (!text)
        return 0;
    const std::string value(text);
    unsigned port = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, port);
    return error == std::errc() && stop == end && port <= 65535 ? int(port) : 0;
}

// The value is optional, so that a lone "--remote_debugging_port" is no error; a later switch
// overrides an earlier one.
gboolean onPort(const gchar*, const gchar* value, gpointer data, GError**) {
    static_cast<Parsed*>(data)->port = readPort(value);
    return TRUE;
}

using Context = std::unique_ptr<GOptionContext, decltype(&g_option_context_free)>;

// The group keeps its own copy of the entries.
Context makeContext(Parsed& parsed) {
    const GOptionEntry entries[] = {
        {"help", 'h', 0, G_OPTION_ARG_NONE, &parsed.help, "Show this help and exit", nullptr},
        {"version", 0, 0, G_OPTION_ARG_NONE, &parsed.version,
         "Print the application's name and version, the host's, and exit", nullptr},
        {"dev", 0, 0, G_OPTION_ARG_NONE, &parsed.development,
         "Develop the web app: run www as it stands, developer tools on, reload on change",
         nullptr},
        {"remote_debugging_port", 0, G_OPTION_FLAG_OPTIONAL_ARG, G_OPTION_ARG_CALLBACK,
         reinterpret_cast<gpointer>(onPort), "Serve the Web Inspector on 127.0.0.1:PORT", "PORT"},
        {}};
    Context context(g_option_context_new("[LAUNCH-URL]"), &g_option_context_free);
    // GLib's built-in help would print and exit inside the parse; here help is a plain flag that
    // the caller acts on.
    g_option_context_set_help_enabled(context.get(), FALSE);
    g_option_context_set_ignore_unknown_options(context.get(), TRUE);
    g_option_context_set_summary(context.get(), kSummary);
    g_option_context_set_description(context.get(), kEnvironment);
    // The fourth argument is what onPort receives as its data. The context takes the group over
    // below, so it is not freed here.
    GOptionGroup* group = g_option_group_new(nullptr, nullptr, nullptr, &parsed, nullptr);
    g_option_group_add_entries(group, entries);
    g_option_context_set_main_group(context.get(), group);
    return context;
}

// "--gpu=off" gives "--gpu"; without a "=" find returns npos and substr keeps the whole text.
std::string optionName(const char* argument) {
    const std::string text(argument);
    return text.substr(0, text.find('='));
}

}  // namespace

CommandLine CommandLine::parse(const std::vector<std::string>& arguments) {
    CommandLine result;
    Parsed parsed;
    const Context context = makeContext(parsed);
    g_autoptr(GStrvBuilder) builder = g_strv_builder_new();
    for (const std::string& argument : arguments)
        g_strv_builder_add(builder, argument.c_str());
    g_auto(GStrv) left = g_strv_builder_end(builder);

    // It cannot fail: unknown options stay in place and no option needs a value.
    g_option_context_parse_strv(context.get(), &left, nullptr);
    // Help wins when both switches are given.
    result.request = parsed.help ? Request::Help : parsed.version ? Request::Version : Request::Run;
    result.remoteDebuggingPort = parsed.port;
    result.development = parsed.development;
    std::vector<std::string> rest;
    // Parsing leaves the program name in front, so it is stepped over; an empty list has none, and
    // the loop starts at its terminating null.
    for (gchar** argument = *left ? left + 1 : left; *argument; ++argument) {
        if (g_str_has_prefix(*argument, "-")) {
            result.ignoredOptions.push_back(optionName(*argument));
        } else {
            rest.emplace_back(*argument);
        }
    }
    if (rest.size() == 1)
        result.launchParameter = rest.front();
    return result;
}

std::string CommandLine::usage() {
    // Nothing is parsed here: this only gives the entries somewhere to point.
    Parsed parsed;
    const Context context = makeContext(parsed);
    g_autofree gchar* text = g_option_context_get_help(context.get(), TRUE, nullptr);
    return text;
}
