/*
 * Drives the Camera service through the same exec path a page uses and judges it by the answers
 * delivered and by the image files left on disk, read back with libvips. The fixture writes fresh
 * source photos for each test, so tests may overwrite them. The camera window and the file dialog
 * are replaced by fakes installed process-wide, which the fixture's destructor removes again. A
 * capture test first makes the call, then pushes a frame through the listener handed to the fake,
 * and then reads the client's scripts. The last tests address CaptureSelection directly and reset
 * its shared state themselves.
 */
#include <algorithm>
#include <filesystem>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <vips/vips8>

#include <json/writer.h>  // lets test messages print JSON values

#include "common/host/Paths.h"
#include "common/plugins/camera/CameraPhotos.h"
#include "common/plugins/camera/CaptureSelection.h"
#include "common/ports/CaptureSource.h"
#include "common/ports/ImageFileChooser.h"
#include "common/util/JsonText.h"
#include "support/TestSupport.h"

using namespace testing_support;
using vips::VImage;
namespace fs = std::filesystem;

namespace {

// An empty pair of braces inside the list becomes a null argument, so args({{}, 5}) is [null,5],
// while args({}) is an empty array.
Json::Value args(std::initializer_list<Json::Value> values) {
    Json::Value array(Json::arrayValue);
    for (const Json::Value& value : values)
        array.append(value);
    return array;
}

// A photo whose left half is blue and right half green, so that turns and crops show.
void writePhoto(const fs::path& path, int width, int height) {
    // new_from_image makes a constant image of the given colour in the size of the black one. The
    // right part takes width - width / 2 columns, so the two halves also add up for an odd width.
    const VImage left = VImage::black(width / 2, height).new_from_image({0, 0, 255});
    const VImage right = VImage::black(width - width / 2, height).new_from_image({0, 255, 0});
    // copy() only labels the three bands as sRGB and converts no pixel values. cast() makes sure
    // that they are 8-bit, as the image savers expect.
    const VImage photo =
        left.join(right, VIPS_DIRECTION_HORIZONTAL)
            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .cast(VIPS_FORMAT_UCHAR);
    // The file name's extension selects the saver, so a .jpg path gets JPEG data.
    photo.write_to_file(path.c_str());
}

struct Picture {
    int width = 0;
    int height = 0;
    // libvips picks its loader by looking at the content, so this tells the real format even when
    // the extension says otherwise, as with a PNG stored under a .jpg name.
    std::string loader;
};

Picture pictureAt(const fs::path& path) {
    const VImage image = VImage::new_from_file(path.c_str());
    return {image.width(), image.height(), image.get_string("vips-loader")};
}

// The colour at (x, y), rounded to what JPEG keeps: each channel as 0 or 255.
std::vector<int> colourAt(const fs::path& path, int x, int y) {
    std::vector<int> colour;
    // JPEG shifts colours slightly, so a channel above 127 counts as 255 and the others as 0.
    // Sample points should keep clear of colour edges, where the values blend.
    for (double channel : VImage::new_from_file(path.c_str()).getpoint(x, y))
        colour.push_back(channel > 127 ? 255 : 0);
    // Drops the alpha channel a PNG may have, so that the result can be compared with the
    // three-channel constants.
    colour.resize(3);
    return colour;
}

const std::vector<int> kBlue{0, 0, 255}, kGreen{0, 255, 0}, kWhite{255, 255, 255}, kRed{255, 0, 0};

// A 200 × 100 drawing, transparent but for a red square in its top-left corner, as a data URL.
std::string drawingDataUrl() {
    // The square spans 50 of 200 columns and 50 of 100 rows. Stretched over a 400 × 300 photo it
    // therefore covers 100 × 150 pixels.
    const VImage square = VImage::black(50, 50).new_from_image({255, 0, 0, 255});
    const VImage drawing =
        VImage::black(200, 100)
            .new_from_image({0, 0, 0, 0})
            .insert(square, 0, 0)
            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .cast(VIPS_FORMAT_UCHAR);
    void* buffer = nullptr;
    size_t size = 0;
    // libvips allocates the buffer and leaves it to the caller, as g_base64_encode does with its
    // text. Both are released with g_free once the text has been copied into the string.
    drawing.write_to_buffer(".png", &buffer, &size);
    gchar* text = g_base64_encode(static_cast<const guchar*>(buffer), size);
    const std::string dataUrl = std::string("data:image/png;base64,") + text;
    g_free(text);
    g_free(buffer);
    return dataUrl;
}

// A host with the Camera service over a data folder holding two photos: "wide.jpg" (4000 ×
// 3000) and "band.jpg" (4000 × 1000), and a folder outside the data folder.
class CameraTest : public ::testing::Test {
protected:
    CameraTest()
        : test(widgetWith({"Camera"})),
          data(test.paths().getDataDir()),
          cameraDir(test.paths().getTempDir() / "camera"),
          outside(test.root() / "outside") {
        fs::create_directories(outside);
        writePhoto(data / "wide.jpg", 4000, 3000);
        writePhoto(data / "band.jpg", 4000, 1000);
    }
    ~CameraTest() override {
        // The installed sources outlive the fixture. Removing them here keeps a fake from
        // answering in a later test, such as the one that expects no camera.
        CaptureSource::install(nullptr);
        ImageFileChooser::install(nullptr);
    }

    // Returns what was delivered during the call itself. A takePicture that waits for a photo
    // gives an empty list, and its answer has to be read from the client later.
    std::vector<Delivery> call(const std::string& action, const Json::Value& arguments,
                               const std::string& callbackId = "C1") {
        return parseDeliveries(
            test.exec("Camera", action, callbackId, Helper::writeCompactJson(arguments)));
    }

    Delivery answer(const std::string& action, const Json::Value& arguments) {
        const std::vector<Delivery> deliveries = call(action, arguments);
        // An ASSERT macro cannot be used in a function that returns a value, so a wrong count is
        // reported here and an empty Delivery is returned if there was no answer.
        EXPECT_EQ(deliveries.size(), 1u) << action << " " << Helper::writeCompactJson(arguments);
        return deliveries.empty() ? Delivery{} : deliveries.front();
    }

    void expectSuccess(const std::string& action, const Json::Value& arguments) {
        const Delivery delivery = answer(action, arguments);
        EXPECT_EQ(delivery.status, 1) << delivery.message;
    }

    std::string errorOf(const std::string& action, const Json::Value& arguments) {
        const Delivery delivery = answer(action, arguments);
        // Status 9 is the error status. Any other status yields a fixed text that matches no
        // expected message, so an unexpected success shows up in the comparison.
        return delivery.status == 9 ? delivery.message.asString() : "(no error)";
    }

    std::string path(const std::string& name) const { return (data / name).string(); }

    // Has to remain the first member: data, cameraDir and outside are initialized from its paths,
    // in the order of declaration.
    TestApplication test;
    fs::path data;
    // Not created by the fixture. The plugin makes it when its first call starts it.
    fs::path cameraDir;
    fs::path outside;
};

TEST_F(CameraTest, CropTakesTheFractionsOfTheSourceAndIsWhiteOutsideIt) {
    // After source and target come left, top, width and height as fractions of the source. Here
    // 0.5 of 4000 columns and the full height give 2000 × 3000.
    expectSuccess("cropImage", args({path("wide.jpg"), path("half.jpg"), 0, 0, 0.5, 1}));
    const Picture half = pictureAt(data / "half.jpg");
    EXPECT_EQ(half.width, 2000);
    EXPECT_EQ(half.height, 3000);
    EXPECT_EQ(half.loader, "jpegload");
    // Column 1990 lies just left of the seam at 2000. If the whole photo had been squeezed into
    // the crop, this point would be green.
    EXPECT_EQ(colourAt(data / "half.jpg", 1990, 10), kBlue);

    // From the middle, as wide as the image: its right half lies outside the source.
    expectSuccess("cropImage", args({path("wide.jpg"), path("beyond.jpg"), 0.5, 0, 1, 1}));
    // The crop covers source columns 2000 to 5999. Its first 2000 columns come from the green
    // half, and the rest lie beyond the photo and are filled with white.
    EXPECT_EQ(pictureAt(data / "beyond.jpg").width, 4000);
    EXPECT_EQ(colourAt(data / "beyond.jpg", 100, 100), kGreen);
    EXPECT_EQ(colourAt(data / "beyond.jpg", 3900, 100), kWhite);

    // Over its own source.
    expectSuccess("cropImage", args({path("wide.jpg"), path("wide.jpg"), 0.5, 0.5, 0.5, 0.5}));
    // The lower right quarter replaces the file it was cut from. The point near the corner was
    // blue before and must be green now.
    EXPECT_EQ(pictureAt(data / "wide.jpg").width, 2000);
    EXPECT_EQ(colourAt(data / "wide.jpg", 10, 10), kGreen);
}

TEST_F(CameraTest, ResizeFollowsTheCamerasSizeRule) {
    struct Case {
        const char* source;
        unsigned width, height;
        int expectedWidth, expectedHeight;
    };
    // wide.jpg asked for 600 × 800 is scaled by its width ratio, 600 / 4000 = 0.15, which gives
    // 600 × 450. band.jpg asked for 800 × 600 follows its height ratio, 600 / 1000 = 0.6, and so
    // ends up wider than requested at 2400. A request for 8000 × 6000 does not enlarge the photo.
    for (const Case& c :
         {Case{"wide.jpg", 800, 600, 800, 600}, Case{"wide.jpg", 600, 800, 600, 450},
          Case{"wide.jpg", 8000, 6000, 4000, 3000}, Case{"band.jpg", 800, 600, 2400, 600}}) {
        expectSuccess("resizeImage", args({path(c.source), path("small.jpg"), c.width, c.height}));
        const Picture small = pictureAt(data / "small.jpg");
        EXPECT_EQ(small.width, c.expectedWidth) << c.source << " " << c.width << "x" << c.height;
        EXPECT_EQ(small.height, c.expectedHeight) << c.source << " " << c.width << "x" << c.height;
        EXPECT_EQ(small.loader, "jpegload");
    }
}

TEST_F(CameraTest, MergeDrawingPutsTheDrawingOverThePhotoAsPng) {
    const std::string dataUrl = drawingDataUrl();
    const std::string withoutHeader = dataUrl.substr(dataUrl.find(',') + 1);
    for (const std::string& drawing : {dataUrl, withoutHeader}) {
        expectSuccess("mergeDrawing",
                      args({"file://" + path("wide.jpg"), drawing, path("merged.png"), 400, 300}));
        const Picture merged = pictureAt(data / "merged.png");
        EXPECT_EQ(merged.loader, "pngload");
        EXPECT_EQ(merged.width, 400);
        EXPECT_EQ(merged.height, 300);
        // The drawing is stretched over the whole photo: its square covers the top-left quarter.
        EXPECT_EQ(colourAt(data / "merged.png", 40, 40), kRed);
        // Column 150 is in the photo's left half and row 200 lies below the red square, so the
        // blue must show through the transparent part of the drawing.
        EXPECT_EQ(colourAt(data / "merged.png", 150, 200), kBlue);
        EXPECT_EQ(colourAt(data / "merged.png", 350, 200), kGreen);
    }
    // Maximum sizes above 100000, or negative, mean the photo's own size.
    expectSuccess("mergeDrawing",
                  args({path("band.jpg"), dataUrl, path("merged.png"), -1, 100001}));
    EXPECT_EQ(pictureAt(data / "merged.png").width, 4000);
    EXPECT_EQ(pictureAt(data / "merged.png").height, 1000);
}

TEST_F(CameraTest, RotateTurnsTheImageAndWritesPngUnderTheSameName) {
    // There is no target argument: the turned image replaces its source. The name keeps .jpg
    // although the content is now PNG, and width and height change places.
    expectSuccess("rotateImage", args({path("wide.jpg"), 90}));
    Picture turned = pictureAt(data / "wide.jpg");
    EXPECT_EQ(turned.loader, "pngload");
    EXPECT_EQ(turned.width, 3000);
    EXPECT_EQ(turned.height, 4000);
    // Clockwise: the left (blue) half is now on top.
    EXPECT_EQ(colourAt(data / "wide.jpg", 1500, 100), kBlue);

    // Counter-clockwise, so the right (green) half comes out on top. The picture is now 1000 ×
    // 4000, which puts (500, 100) well inside that half.
    expectSuccess("rotateImage", args({path("band.jpg"), -90}));
    EXPECT_EQ(colourAt(data / "band.jpg", 500, 100), kGreen);
    EXPECT_EQ(pictureAt(data / "band.jpg").height, 4000);

    EXPECT_EQ(errorOf("rotateImage", args({path("band.jpg"), 45})), "Unsupported rotation angle");
    // The refused angle must leave the file as the previous turn wrote it.
    EXPECT_EQ(pictureAt(data / "band.jpg").height, 4000);
}

TEST_F(CameraTest, FailuresCarryTheImagingStatus) {
    writeFile(data / "notes.txt", "not a picture");
    struct Case {
        const char* action;
        Json::Value arguments;
        const char* error;
    };
    // Code 10 stands for a source that does not exist, 13 for data that cannot be decoded and 7
    // for a target folder that is missing. Code 2 covers unusable arguments: text where a number
    // belongs, a null path, a negative or zero size, or a crop of 0.0001 × 4000 = 0.4 columns,
    // less than one pixel.
    const Case cases[] = {
        {"cropImage", args({path("absent.jpg"), path("out.jpg"), 0, 0, 1, 1}),
         "Crop image error. Status code: 10"},
        {"cropImage", args({path("wide.jpg"), path("out.jpg"), 0, 0, 0.0001, 1}),
         "Crop image error. Status code: 2"},
        {"cropImage", args({path("notes.txt"), path("out.jpg"), 0, 0, 1, 1}),
         "Crop image error. Status code: 13"},
        {"cropImage", args({path("wide.jpg"), path("no/such/folder/out.jpg"), 0, 0, 1, 1}),
         "Crop image error. Status code: 7"},
        {"cropImage", args({path("wide.jpg"), path("out.jpg"), "left", 0, 1, 1}),
         "Crop image error. Status code: 2"},
        {"resizeImage", args({path("absent.jpg"), path("out.jpg"), 10, 10}),
         "Resize image error. Status code: 10"},
        {"resizeImage", args({path("wide.jpg"), path("out.jpg"), -800, 600}),
         "Resize image error. Status code: 2"},
        {"resizeImage", args({path("wide.jpg"), path("out.jpg"), 0, 0}),
         "Resize image error. Status code: 2"},
        {"mergeDrawing", args({path("absent.jpg"), drawingDataUrl(), path("out.png"), 10, 10}),
         "Merge drawing image error. Status code: 10"},
        {"mergeDrawing",
         args({path("wide.jpg"), "data:image/png;base64,AAAA", path("out.png"), 10, 10}),
         "Merge drawing image error. Status code: 13"},
        {"rotateImage", args({path("absent.jpg"), 90}), "Rotate image error. Status code: 10"},
        {"rotateImage", args({{}, "90"}), "Rotate image error. Status code: 2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(c.action, c.arguments), c.error) << Helper::writeCompactJson(c.arguments);
    // A failed action must not leave a target file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(data / "out.jpg"));
    EXPECT_FALSE(fs::exists(data / "out.png"));
}

// Sources as targets: a picture from disk reaches the page only through the file chooser.
TEST_F(CameraTest, PicturesOutsideTheDataFolderAreRefused) {
    // Paths through the link look as if they were inside the data folder but lead out of it, so a
    // check of the path's text alone would accept them.
    fs::create_symlink(outside, data / "link");
    writePhoto(outside / "elsewhere.jpg", 40, 30);
    const std::string outsidePhoto = (outside / "elsewhere.jpg").string();
    const struct {
        const char* action;
        Json::Value arguments;
    } cases[] = {
        {"cropImage", args({path("wide.jpg"), (outside / "out.jpg").string(), 0, 0, 1, 1})},
        {"cropImage", args({path("wide.jpg"), path("link/out.jpg"), 0, 0, 1, 1})},
        {"cropImage", args({path("wide.jpg"), path("../out.jpg"), 0, 0, 1, 1})},
        {"resizeImage", args({path("wide.jpg"), "out.jpg", 10, 10})},
        {"mergeDrawing",
         args({path("wide.jpg"), drawingDataUrl(), "file://" + outsidePhoto, 10, 10})},
        {"rotateImage", args({outsidePhoto, 90})},
        {"rotateImage", args({path("link/elsewhere.jpg"), 90})},
        {"resizeImage", args({outsidePhoto, path("from-outside.jpg"), 20, 15})},
        {"cropImage", args({path("link/elsewhere.jpg"), path("from-link.jpg"), 0, 0, 1, 1})},
        {"mergeDrawing", args({outsidePhoto, drawingDataUrl(), path("merged.jpg"), 10, 10})},
    };
    for (const auto& c : cases) {
        const std::string error = errorOf(c.action, c.arguments);
        EXPECT_NE(error.find("Status code: 7"), std::string::npos)
            << error << " " << Helper::writeCompactJson(c.arguments);
    }
    // A rotation would have rewritten the photo as PNG, so finding JPEG here shows that it was not
    // touched.
    EXPECT_EQ(pictureAt(outside / "elsewhere.jpg").loader, "jpegload");
    // The photo is the folder's sole entry. An out.jpg written through the link or the absolute
    // path would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    for (const char* name : {"from-outside.jpg", "from-link.jpg", "merged.jpg"})
        EXPECT_FALSE(fs::exists(fs::path(path(name)))) << name;
}

TEST_F(CameraTest, CleanupEmptiesTheCameraFolder) {
    // The plugin is started by its first call, which makes its folder.
    call("takePicture", args({{}, {}, 5}));
    // Source type 5 is unsupported, so the call has no other effect than starting the plugin.
    // is_empty throws for a missing folder, so this also shows that the folder was made.
    EXPECT_TRUE(fs::is_empty(cameraDir));
    writeFile(cameraDir / "old.jpg", "old");
    expectSuccess("cleanup", args({}));
    // The folder itself has to survive the cleanup, since later photos are stored in it.
    EXPECT_TRUE(fs::is_directory(cameraDir));
    EXPECT_TRUE(fs::is_empty(cameraDir));
}

// The plugin reports the action as failed too, but a call gets one answer.
TEST_F(CameraTest, AnUnsupportedSourceTypeAnswersOnce) {
    const std::vector<Delivery> deliveries = call("takePicture", args({{}, {}, 5, 0, 0}));
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].message, "Unsupported source type");
}

// A capture window the test drives itself: it hands frames to the plugin's listener.
class FakeCapture : public CaptureSource {
public:
    void open(Application&, std::shared_ptr<CaptureListener> openedWith) override {
        ++opened;
        // Keeping the listener without calling it leaves the takePicture call pending until the
        // test hands over a frame or ends the capture.
        listener = std::move(openedWith);
    }
    int opened = 0;
    std::shared_ptr<CaptureListener> listener;
};

struct Frame {
    // width is widened to size_t before the multiplication, so a large frame cannot overflow int.
    // The buffer holds 4 bytes per pixel, all 128, a plain grey.
    Frame(int width, int height) : pixels(size_t(width) * height * 4, 128) {
        frame = {pixels.data(), width, height, size_t(width) * 4, 4};
    }
    std::vector<uint8_t> pixels;
    // Points into pixels, so it is valid only while this object lives. A copied Frame would still
    // refer to the buffer of the one it was copied from.
    RgbFrame frame;
};

TEST_F(CameraTest, APhotoIsSavedInTheCameraFolderAndAnswersThePendingCall) {
    auto capture = std::make_shared<FakeCapture>();
    CaptureSource::install(capture);
    // No answer may come yet. The third argument, 1, selects the camera, and the last two give the
    // target size.
    EXPECT_TRUE(call("takePicture", args({50, 0, 1, 800, 600}), "Photo").empty());
    ASSERT_EQ(capture->opened, 1);

    const Frame frame(1280, 720);
    // Taken before the photo so that it can be compared below: a name generated later must not
    // sort before an earlier one.
    const std::string name = CameraPhotos::photoFileName();
    ASSERT_TRUE(capture->listener->photoTaken(frame.frame));
    std::vector<Delivery> deliveries = parseDeliveries(test.client().scripts());
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].callbackId, "Photo");
    EXPECT_EQ(deliveries[0].status, 1);
    const std::string url = deliveries[0].message.asString();
    // Appending an empty name puts a separator at the end of the folder, and rfind with position 0
    // matches solely at the start. Together they require the file to be in the camera folder.
    ASSERT_EQ(url.rfind("file://" + (cameraDir / "").string(), 0), 0u) << url;
    const fs::path photo = cameraDir / url.substr(url.rfind('/') + 1);
    // The height ratio decides: 1280 × 600 / 720 = 1066.67, cut to 1066. The height of 599 agrees
    // with 1066 × 720 / 1280 = 599.6, also cut.
    EXPECT_EQ(pictureAt(photo).width, 1066);
    EXPECT_EQ(pictureAt(photo).height, 599);
    EXPECT_EQ(pictureAt(photo).loader, "jpegload");
    EXPECT_LE(name, photo.filename().string());

    // Closing the window after a photo leaves the answered call alone.
    test.client().clear();
    capture->listener->captureEnded("");
    EXPECT_TRUE(test.client().scripts().empty());
}

TEST_F(CameraTest, ACameraCallWithoutPhotoIsAnswered) {
    auto capture = std::make_shared<FakeCapture>();
    CaptureSource::install(capture);
    call("takePicture", args({50, 0, 1, 0, 0}), "First");
    // A second call replaces the first, which is answered as cancelled.
    std::vector<Delivery> deliveries =
        parseDeliveries(test.exec("Camera", "takePicture", "Second", "[50,0,1,0,0]"));
    // The one delivery caused by the second call belongs to the first. The second itself stays
    // pending until the capture ends.
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].callbackId, "First");
    EXPECT_EQ(deliveries[0].message, "Camera cancelled.");

    test.client().clear();
    // The text given to captureEnded becomes the error message of the pending call.
    capture->listener->captureEnded("The camera stopped");
    deliveries = parseDeliveries(test.client().scripts());
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].callbackId, "Second");
    EXPECT_EQ(deliveries[0].message, "The camera stopped");

    // Target size 0 × 0 keeps the frame's size; the photo still goes to the last call.
    test.client().clear();
    const Frame frame(64, 48);
    ASSERT_TRUE(capture->listener->photoTaken(frame.frame));
    deliveries = parseDeliveries(test.client().scripts());
    ASSERT_EQ(deliveries.size(), 1u);
    const std::string url = deliveries[0].message.asString();
    EXPECT_EQ(pictureAt(cameraDir / url.substr(url.rfind('/') + 1)).width, 64);
}

TEST_F(CameraTest, WithoutACameraTheCallFails) {
    // Nothing is installed as a capture source in this test, so the call has to fail at once
    // instead of waiting for a photo.
    EXPECT_EQ(errorOf("takePicture", args({50, 0, 1, 800, 600})), "No camera available");
}

// A file dialog whose user picks `picked`, or cancels when it is empty.
class FakeChooser : public ImageFileChooser {
public:
    void choose(Application&, Chosen chosen) override {
        // Calls back before returning, so the answer is already there when exec returns and
        // answer() can be used. The explicit optional gives both branches of the conditional a
        // common type.
        chosen(picked.empty() ? std::nullopt : std::optional<fs::path>(picked));
    }
    fs::path picked;
};

TEST_F(CameraTest, AStoredPictureIsCopiedIntoTheCameraFolder) {
    auto chooser = std::make_shared<FakeChooser>();
    ImageFileChooser::install(chooser);
    writePhoto(outside / "Holiday.JPG", 40, 30);
    chooser->picked = outside / "Holiday.JPG";
    // Starts the plugin, which makes the camera folder, and empties it. It has to come before the
    // older copy is written, or it would remove that file.
    call("cleanup", args({}));
    // Plain text under the picture's name. Reading a width of 40 afterwards proves that the copy
    // replaced it.
    writeFile(cameraDir / "Holiday.JPG", "an older copy");
    // Both source types lead to the file dialog. The second round also copies over the picture
    // stored by the first.
    for (int sourceType : {0, 2}) {
        const Delivery picked = answer("takePicture", args({50, 0, sourceType}));
        EXPECT_EQ(picked.status, 1) << picked.message;
        EXPECT_EQ(picked.message, "file://" + (cameraDir / "Holiday.JPG").string());
        EXPECT_EQ(pictureAt(cameraDir / "Holiday.JPG").width, 40);
    }

    // An empty path makes the fake report a cancelled dialog, which has its own message. A picked
    // file that does not exist gets another one.
    chooser->picked.clear();
    EXPECT_EQ(errorOf("takePicture", args({50, 0, 0})), "No Image Selected");
    chooser->picked = outside / "absent.jpg";
    EXPECT_EQ(errorOf("takePicture", args({50, 0, 0})), "Could not open file");
}

TEST(CaptureSelectionTest, PicksTheNamedCameraAndTheFormatTheSelectionBeginsWith) {
    EXPECT_EQ(CaptureSelection::formatText(1280, 720, 30, "YUY2"), "1280 x 720 @ 30 fps YUY2");
    const std::vector<std::string> names{"Integrated Camera", "USB Camera"};
    EXPECT_EQ(CaptureSelection::indexOfName(names, "USB Camera"), 1u);
    // Names must match in full, so the prefix "USB" finds nothing and falls back to 0. An empty
    // list gives 0 too, so a caller must check the list before using the index.
    EXPECT_EQ(CaptureSelection::indexOfName(names, "USB"), 0u);
    EXPECT_EQ(CaptureSelection::indexOfName({}, "USB Camera"), 0u);

    const std::vector<std::string> formats{"640 x 480 @ 30 fps YUY2", "1280 x 720 @ 30 fps YUY2",
                                           "1280 x 720 @ 30 fps MJPG"};
    // A selection matches when it begins with a complete format text. "1280 x 720" is shorter than
    // the formats and so matches none, and an unmatched selection falls back to the first format.
    const struct {
        const char* selected;
        size_t index;
    } cases[] = {
        {"1280 x 720 @ 30 fps MJPG", 2},
        // Compared over the format text's length: a longer stored text still matches.
        {"1280 x 720 @ 30 fps YUY2 (stored by an older version)", 1},
        {"1280 x 720", 0},
        {"1920 x 1080 @ 30 fps MJPG", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaptureSelection::indexOfFormat(formats, c.selected), c.index) << c.selected;
}

TEST(CaptureSelectionTest, KeepsWhatChangedAndNamesItsSetting) {
    CaptureSelection& selection = CaptureSelection::instance();
    // The selection is a single shared instance. Clearing it first makes the changes below
    // independent of earlier tests, and the last line clears it again for later ones.
    selection.store({});
    const auto changes =
        selection.store({"USB Camera", "", "", "1280 x 720 @ 30 fps MJPG" + std::string(90, '!')});
    // The two empty fields in the middle equal what was stored, so just the camera and the photo
    // resolution are reported.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_STREQ(changes[0].first, "DefaultVideoCaptureDevice");
    EXPECT_EQ(changes[0].second, "USB Camera");
    EXPECT_STREQ(changes[1].first, "DefaultPhotoResolution");
    // The text has 24 + 90 = 114 characters and is cut to 80.
    EXPECT_EQ(changes[1].second.size(), 80u);
    EXPECT_EQ(selection.current().camera, "USB Camera");
    // Storing what current() returns must report no change, so the shortened text has to be the
    // one that is kept.
    EXPECT_TRUE(selection.store(selection.current()).empty());
    selection.store({});
}

}  // namespace
