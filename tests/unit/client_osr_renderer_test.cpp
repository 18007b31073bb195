// The off-screen renderer against a real GL: Mesa's software renderer through EGL, without a
// display. What reached the texture and the framebuffer is read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include "common/osr/ClientOSRenderer.h"
#include "common/osr/OSRInputState.h"

namespace {

using Rect = ClientOSRenderer::Rect;
using Type = ClientOSRenderer::ElementType;

// Side of the square pbuffer in pixels. The spin test paints a page of exactly this size, so page
// and framebuffer can be compared pixel for pixel.
constexpr int kSurface = 16;
// BGRA pixels as one 32-bit value each (0xAARRGGBB).
constexpr uint32_t kRed = 0xffff0000, kBlue = 0xff0000ff, kGreen = 0xff00ff00, kWhite = 0xffffffff;

// Holds an EGL surface and context and keeps them current on the constructing thread for its whole
// life. Failure is not thrown: callers have to look at ready before touching GL.
class GLContext {
public:
    GLContext() {
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        eglInitialize(display, nullptr, nullptr);
        eglBindAPI(EGL_OPENGL_API);
        // Pairs of name and value, ended by EGL_NONE. Eight bits for each channel let the colours
        // used here come back from the framebuffer exactly.
        const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                     EGL_PBUFFER_BIT,
                                     EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_BIT,
                                     EGL_RED_SIZE,
                                     8,
                                     EGL_GREEN_SIZE,
                                     8,
                                     EGL_BLUE_SIZE,
                                     8,
                                     EGL_ALPHA_SIZE,
                                     8,
                                     EGL_NONE};
        EGLConfig config;
        // Stays 0 when no configuration matches, which is what keeps ready false below.
        EGLint count = 0;
        eglChooseConfig(display, attributes, &config, 1, &count);
        const EGLint size[] = {EGL_WIDTH, kSurface, EGL_HEIGHT, kSurface, EGL_NONE};
        surface = eglCreatePbufferSurface(display, config, size);
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
        // The operands are evaluated left to right, so the context is made current only if a
        // configuration, a surface and a context were obtained.
        ready = count == 1 && surface != EGL_NO_SURFACE && context != EGL_NO_CONTEXT &&
                eglMakeCurrent(display, surface, surface, context);
    }
    ~GLContext() {
        // Released first, because EGL puts off destroying a context or surface for as long as it
        // is current.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
        eglDestroySurface(display, surface);
        // The display is not terminated: Mesa's driver stays loaded, and what it keeps for the
        // process stays reachable instead of showing as leaked under the sanitizers.
    }

    bool ready = false;

private:
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
};

struct Image {
    int width;
    int height;
    std::vector<uint32_t> pixels;

    // The width is widened before the multiplication, so the pixel count is computed in size_t.
    Image(int width, int height, uint32_t colour)
        : width(width), height(height), pixels(size_t(width) * height, colour) {}
    // Rows are stored one after another from the top: at(2, 1) in an image 8 wide is element 10.
    // Nothing is range-checked.
    uint32_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
    // The right and bottom edges are exclusive: {6, 4, 2, 2} colours x 6 to 7 and y 4 to 5. The
    // rectangle has to lie inside the image, so tests pass the part that is left after cutting.
    void fill(const Rect& rect, uint32_t colour) {
        for (int y = rect.y; y < rect.y + rect.height; ++y)
            for (int x = rect.x; x < rect.x + rect.width; ++x)
                at(x, y) = colour;
    }
};

// Reads level 0 of whatever is bound to GL_TEXTURE_2D. The tests call it right after paint(), so
// they count on the renderer leaving the view's texture bound.
Image boundTexture() {
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    Image image(width, height, 0);
    // BGRA with the packed reversed type yields each pixel as 0xAARRGGBB in a native integer, the
    // form of the colour constants. Four-byte pixels also meet GL's default row alignment, so rows
    // carry no padding.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, image.pixels.data());
    return image;
}

// The framebuffer with its first row at the top, as a page is laid out.
Image screen() {
    Image image(kSurface, kSurface, 0);
    glReadPixels(0, 0, kSurface, kSurface, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 image.pixels.data());
    Image upright(kSurface, kSurface, 0);
    // OpenGL returns the bottom row first, so row 0 of the result is taken from row 15 of what was
    // read.
    for (int y = 0; y < kSurface; ++y)
        for (int x = 0; x < kSurface; ++x)
            upright.at(x, y) = image.at(x, kSurface - 1 - y);
    return upright;
}

class ClientOSRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here keeps the test body from running, but TearDown() is still called and
        // therefore needs its own check of ready.
        if (!gl.ready)
            GTEST_SKIP() << "no EGL surfaceless platform with OpenGL";
    }
    void TearDown() override {
        if (gl.ready)
            renderer.cleanup();
    }
    void paint(Type type, const Image& image, const std::vector<Rect>& dirty) {
        renderer.onPaint(type, dirty, image.pixels.data(), image.width, image.height);
    }

    GLContext gl;
    // Declared after gl: members are built in order and destroyed in reverse, so the context
    // surrounds the renderer's whole life.
    ClientOSRenderer renderer{true};
};

// The first paint meets a new size, so all 8 * 6 * 4 = 192 bytes go up although a single pixel is
// reported dirty.
TEST_F(ClientOSRendererTest, SameSizeUploadsOnlyTheDirtyRectanglesNewSizeReplacesAll) {
    const Image first(8, 6, kRed);
    paint(Type::View, first, {{0, 0, 1, 1}});
    EXPECT_EQ(renderer.getUploadedBytes(), 8u * 6 * 4);
    EXPECT_EQ(boundTexture().pixels, first.pixels);

    Image second(8, 6, kBlue);
    // The counter runs on over all paints, so later uploads are measured as a difference.
    const uint64_t before = renderer.getUploadedBytes();
    // The second rectangle reaches past the view and is cut at its edge.
    paint(Type::View, second, {{2, 1, 3, 2}, {6, 4, 5, 5}});
    // Of the 5x5 rectangle at (6, 4), 2x2 pixels lie within the 8x6 view. With the 3x2 one that
    // makes 10 pixels, or 40 bytes.
    EXPECT_EQ(renderer.getUploadedBytes() - before, (3u * 2 + 2 * 2) * 4);
    Image expected = first;
    expected.fill({2, 1, 3, 2}, kBlue);
    expected.fill({6, 4, 2, 2}, kBlue);
    EXPECT_EQ(boundTexture().pixels, expected.pixels);

    const Image resized(5, 3, kGreen);
    // A changed size has to override the dirty list: one pixel is reported, yet all 15 must
    // arrive.
    paint(Type::View, resized, {{0, 0, 1, 1}});
    const Image texture = boundTexture();
    EXPECT_EQ(texture.width, 5);
    EXPECT_EQ(texture.height, 3);
    EXPECT_EQ(texture.pixels, resized.pixels);
    EXPECT_EQ(renderer.getViewWidth(), 5);
}

// Clamping moves the pop-up and keeps its size. For {80, 40, 30, 20} in a 100x50 view, x becomes
// 100 - 30 = 70 and y becomes 50 - 20 = 30. One that is too large starts at 0 and hangs over the
// far edge.
TEST_F(ClientOSRendererTest, PopupRectIsClampedIntoTheView) {
    paint(Type::View, Image(100, 50, kWhite), {});
    const struct {
        Rect given;
        Rect clamped;
    } cases[] = {
        {{10, 5, 30, 20}, {10, 5, 30, 20}},    // inside
        {{-7, -3, 30, 20}, {0, 0, 30, 20}},    // partly left of and above the view
        {{80, 40, 30, 20}, {70, 30, 30, 20}},  // past the right and bottom edges
        {{-5, 10, 120, 60}, {0, 0, 120, 60}},  // larger than the view
    };
    for (const auto& c : cases) {
        renderer.onPopupSize(c.given);
        EXPECT_EQ(renderer.getPopupRect(), c.clamped);
        EXPECT_EQ(renderer.getOriginalPopupRect(), c.given);
    }
    renderer.onPopupSize({1, 1, 0, 10});
    EXPECT_EQ(renderer.getOriginalPopupRect(), cases[3].given) << "an empty pop-up is ignored";
    renderer.onPopupShow(false);
    EXPECT_TRUE(renderer.getPopupRect().isEmpty());
    EXPECT_TRUE(renderer.getOriginalPopupRect().isEmpty());
}

// At (5, 4) a 10x3 pop-up overruns the 8x6 view, so it moves to (0, 3) and its last two columns
// still stick out. Those are red, so a wrong row stride or a missing cut would show up in the
// texture.
TEST_F(ClientOSRendererTest, PopupIsUploadedWhereItShowsWithoutWhatFallsOutside) {
    const Image view(8, 6, kWhite);
    paint(Type::View, view, {});
    Image popup(10, 3, kBlue);
    popup.fill({8, 0, 2, 3}, kRed);  // the columns that do not fit
    paint(Type::Popup, popup, {});
    EXPECT_EQ(boundTexture().pixels, view.pixels) << "no pop-up shown, nothing uploaded";

    renderer.onPopupSize({5, 4, 10, 3});  // moved to (0, 3); wider than the view
    const uint64_t before = renderer.getUploadedBytes();
    paint(Type::Popup, popup, {});
    // Eight visible columns in three rows of four-byte pixels: 96 bytes.
    EXPECT_EQ(renderer.getUploadedBytes() - before, 8u * 3 * 4);
    Image expected = view;
    expected.fill({0, 3, 8, 3}, kBlue);
    EXPECT_EQ(boundTexture().pixels, expected.pixels);
}

TEST_F(ClientOSRendererTest, InputOverAClampedPopupGoesWhereThePopupWasAsked) {
    paint(Type::View, Image(100, 50, kWhite), {});
    renderer.onPopupSize({80, 40, 30, 20});  // shown at (70, 30)
    // The pop-up was moved by (-10, -10), so a point on it is moved back by (10, 10): (75, 35)
    // becomes (85, 45). A point beside it stays as it is.
    EXPECT_EQ(OSRInputState::toPopupPosition(renderer, 75, 35), std::make_pair(85, 45));
    EXPECT_EQ(OSRInputState::toPopupPosition(renderer, 5, 5), std::make_pair(5, 5));

    OSRInputState input;
    // A release is ignored when three things meet: the press was outside the pop-up, the release
    // is over it, and the pop-up was moved. Each check below takes one of them away.
    input.pressedOutsidePopup = true;
    EXPECT_TRUE(input.ignoresRelease(renderer, 75, 35));
    EXPECT_FALSE(input.ignoresRelease(renderer, 5, 5)) << "beside the pop-up";
    input.pressedOutsidePopup = false;
    EXPECT_FALSE(input.ignoresRelease(renderer, 75, 35)) << "pressed on the pop-up";

    renderer.onPopupSize({10, 10, 30, 20});  // fits: not moved
    input.pressedOutsidePopup = true;
    EXPECT_FALSE(input.ignoresRelease(renderer, 15, 15));
}

// Runs without the fixture, as nothing here needs a GL context. Over a 128x96 area a 64x32 layer
// repeats 128 / 64 = 2 times across and 96 / 32 = 3 times down. A direction that does not repeat
// is stretched to 1, and the last flag swaps the two t values.
TEST(ClientOSRendererCoordinates, RepeatAndFlip) {
    using Layer = ClientOSRenderer::TextureInfo;
    const struct {
        Layer layer;
        std::array<float, 8> coords;  // s, t from the bottom-left corner, counter-clockwise
    } cases[] = {
        {{0, 64, 32, false, false, false}, {0, 1, 1, 1, 1, 0, 0, 0}},
        {{0, 64, 32, true, true, false}, {0, 3, 2, 3, 2, 0, 0, 0}},
        {{0, 64, 32, false, false, true}, {0, 0, 1, 0, 1, 1, 0, 1}},
        {{0, 64, 32, true, false, true}, {0, 0, 2, 0, 2, 1, 0, 1}},
    };
    for (const auto& c : cases) {
        const auto coords = ClientOSRenderer::textureCoordinates(c.layer, 128, 96);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(coords[i].s, c.coords[2 * i]);
            EXPECT_FLOAT_EQ(coords[i].t, c.coords[2 * i + 1]);
        }
    }
}

TEST_F(ClientOSRendererTest, ZeroSizedViewIsNotRendered) {
    // Nothing was painted, so the view has no size. The clear colour must survive render().
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    renderer.render();
    EXPECT_EQ(screen().at(3, 3), kGreen);
}

TEST_F(ClientOSRendererTest, ViewIsDrawnUprightAndTurnsWithTheSpin) {
    Image page(kSurface, kSurface, kRed);
    page.fill({0, 0, kSurface, kSurface / 2}, kBlue);   // top half
    // Painted over the blue, so the page ends up green on the left, blue at the top right and red
    // at the bottom right.
    page.fill({0, 0, kSurface / 2, kSurface}, kGreen);  // left half
    paint(Type::View, page, {});
    renderer.render();
    EXPECT_EQ(screen().pixels, page.pixels);

    renderer.setSpin(180, 0);  // about the horizontal axis: upside down
    renderer.render();
    Image turned = screen();
    // The right half has swapped top and bottom while the left is still green, which tells this
    // turn from one about the vertical axis or within the plane.
    EXPECT_EQ(turned.at(12, 2), kRed);
    EXPECT_EQ(turned.at(12, 13), kBlue);
    EXPECT_EQ(turned.at(2, 2), kGreen);

    // The angles are absolute: adding zero to the earlier 180 would leave the page upside down.
    renderer.setSpin(0, 0);
    renderer.render();
    EXPECT_EQ(screen().pixels, page.pixels);
}

}  // namespace
