/*
 * Keeps an off-screen browser's pixels in one GL texture and draws it as a quad over the viewport.
 * onPaint creates the GL state on first use, then uploads either the view's damaged parts or the
 * pop-up into that same texture; render draws the layers from it. The pop-up has no texture of its
 * own, so its pixels stay in the view's until a view paint covers them. The view size comes from
 * view paints and gates both render and the pop-up's clipping, so a view paint has to come first,
 * and onPopupSize before a pop-up paint.
 */
#include "common/osr/ClientOSRenderer.h"

#include <algorithm>

#include <GL/gl.h>

namespace {

// Premultiplied BGRA bytes in memory order, as the off-screen surfaces hold them.
constexpr GLenum kPixelFormat = GL_BGRA;
// Reads each pixel as one 32-bit word with blue in the lowest byte, which is B, G, R, A in memory
// on a little-endian machine.
constexpr GLenum kPixelType = GL_UNSIGNED_INT_8_8_8_8_REV;

// GL keeps these settings between calls, for every later upload in the context. A row length of 0
// means rows as long as the uploaded width.
void setUnpack(int rowLength, int skipPixels, int skipRows) {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipPixels);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, skipRows);
}

// A rect wholly outside comes back with a zero or negative size, which isEmpty catches: in a width
// of 100, x 90 with width 20 leaves 10 columns, while x 120 leaves 100 - 120 = -20.
ClientOSRenderer::Rect intersect(const ClientOSRenderer::Rect& rect, int width, int height) {
    const int left = std::max(rect.x, 0), top = std::max(rect.y, 0);
    const int right = std::min(rect.x + rect.width, width);
    const int bottom = std::min(rect.y + rect.height, height);
    return {left, top, right - left, bottom - top};
}

}  // namespace

ClientOSRenderer::ClientOSRenderer(bool transparent) : transparent(transparent) {}

void ClientOSRenderer::initialize() {
    if (initialized)
        return;
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    TextureInfo view;
    glGenTextures(1, &view.texture);
    glBindTexture(GL_TEXTURE_2D, view.texture);
    // GL's default minifying filter wants mipmaps; with only level 0 uploaded, the texture would
    // be incomplete and not be drawn.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    layers[kViewLayer] = view;
    initialized = true;
}

// A new texture has no pixels yet, so the next view paint must be a full one.
void ClientOSRenderer::cleanup() {
    for (auto& [id, layer] : layers)
        glDeleteTextures(1, &layer.texture);
    layers.clear();
    initialized = false;
    // Zero matches no size that onPaint accepts, so paintView takes its glTexImage2D path, and
    // render draws nothing until then.
    viewWidth = viewHeight = 0;
}

void ClientOSRenderer::render() {
    if (viewWidth == 0 || viewHeight == 0)
        return;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, viewWidth, viewHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    for (const auto& [id, layer] : layers) {
        // Only the view turns; what lies below it stays flat.
        if (id == kViewLayer) {
            // This multiplies the projection matrix, which was left current above, so the turn
            // also holds for layers with a higher id.
            glRotatef(-spinX, 1.0f, 0.0f, 0.0f);
            glRotatef(-spinY, 0.0f, 1.0f, 0.0f);
        }
        drawLayer(layer);
    }
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

void ClientOSRenderer::drawLayer(const TextureInfo& layer) const {
    const std::array<TexCoord, 4> coords = textureCoordinates(layer, viewWidth, viewHeight);
    static constexpr float kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    enableBlending();
    glBindTexture(GL_TEXTURE_2D, layer.texture);
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        glTexCoord2f(coords[i].s, coords[i].t);
        glVertex2f(kCorners[i][0], kCorners[i][1]);
    }
    glEnd();
}

std::array<ClientOSRenderer::TexCoord, 4> ClientOSRenderer::textureCoordinates(
    const TextureInfo& layer, int viewWidth, int viewHeight) {
    // A repeating layer 100 wide in a view 250 wide gets s = 2.5, which GL's default wrapping
    // shows as two and a half tiles.
    const float s = layer.repeatX && layer.width > 0 ? float(viewWidth) / layer.width : 1.0f;
    const float t = layer.repeatY && layer.height > 0 ? float(viewHeight) / layer.height : 1.0f;
    if (layer.flipY)
        return {{{0, 0}, {s, 0}, {s, t}, {0, t}}};
    // The first uploaded row lies at t = 0, so the top corners take 0 to show it at the top.
    return {{{0, t}, {s, t}, {s, 0}, {0, 0}}};
}

void ClientOSRenderer::onPopupShow(bool show) {
    if (!show)
        popupRect = originalPopupRect = Rect{};
}

void ClientOSRenderer::onPopupSize(const Rect& rect) {
    if (rect.isEmpty())
        return;
    originalPopupRect = rect;
    // Both rectangles are kept because OSRInputState maps pointer positions by the difference
    // between them.
    popupRect = getPopupRectInWebView(rect);
}

ClientOSRenderer::Rect ClientOSRenderer::getPopupRectInWebView(const Rect& original) const {
    Rect rect = original;
    rect.x = std::max(rect.x, 0);
    rect.y = std::max(rect.y, 0);
    // In a view 800 wide, a pop-up at x 700 with width 200 would end at 900, so it moves to 600.
    if (rect.x + rect.width > viewWidth)
        rect.x = viewWidth - rect.width;
    if (rect.y + rect.height > viewHeight)
        rect.y = viewHeight - rect.height;
    // A pop-up larger than the view got a negative origin above; it is pinned to the top left and
    // reaches past the far edge instead.
    rect.x = std::max(rect.x, 0);
    rect.y = std::max(rect.y, 0);
    return rect;
}

void ClientOSRenderer::onPaint(ElementType type, const std::vector<Rect>& dirtyRects,
                               const void* buffer, int width, int height) {
    if (!buffer || width <= 0 || height <= 0)
        return;
    initialize();
    enableBlending();
    glEnable(GL_TEXTURE_2D);
    TextureInfo& view = layers[kViewLayer];
    glBindTexture(GL_TEXTURE_2D, view.texture);
    if (type == ElementType::View) {
        view.width = width;
        view.height = height;
        paintView(dirtyRects, buffer, width, height);
    } else if (!popupRect.isEmpty()) {
        paintPopup(buffer, width, height);
    }
    // Left as they were, the row length and skips would misplace the reads of the next upload made
    // in this context.
    setUnpack(0, 0, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

void ClientOSRenderer::paintView(const std::vector<Rect>& dirtyRects, const void* buffer, int width,
                                 int height) {
    const bool sizeChanged = width != viewWidth || height != viewHeight;
    viewWidth = width;
    viewHeight = height;
    setUnpack(width, 0, 0);
    // A new size needs new texture storage, so the whole buffer is uploaded and the dirty
    // rectangles are not looked at.
    if (sizeChanged) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, kPixelFormat, kPixelType, buffer);
        uploadedBytes += uint64_t(width) * height * 4;
        return;
    }
    for (const Rect& dirty : dirtyRects) {
        // glTexSubImage2D rejects a region that reaches outside the texture, so each rectangle is
        // clipped first.
        const Rect part = intersect(dirty, width, height);
        if (part.isEmpty())
            continue;
        // The row length stays that of the full frame while the skips move GL's first read to the
        // part's own corner in the buffer.
        setUnpack(width, part.x, part.y);
        uploadPart(buffer, part.x, part.y, part.width, part.height);
    }
}

// The part of the pop-up that lies outside the view is not uploaded.
void ClientOSRenderer::paintPopup(const void* buffer, int width, int height) {
    int x = popupRect.x, y = popupRect.y;
    int skipPixels = 0, skipRows = 0;
    if (x < 0) {
        skipPixels = -x;
        x = 0;
    }
    if (y < 0) {
        skipRows = -y;
        y = 0;
    }
    // A buffer 300 wide for a pop-up at x 600 in a view 800 wide is cut to 200 columns.
    const int w = std::min(width - skipPixels, viewWidth - x);
    const int h = std::min(height - skipRows, viewHeight - y);
    if (w <= 0 || h <= 0)
        return;
    setUnpack(width, skipPixels, skipRows);
    uploadPart(buffer, x, y, w, h);
}

void ClientOSRenderer::uploadPart(const void* buffer, int x, int y, int width, int height) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, kPixelFormat, kPixelType, buffer);
    uploadedBytes += uint64_t(width) * height * 4;
}

void ClientOSRenderer::enableBlending() const {
    if (!transparent)
        return;
    glEnable(GL_BLEND);
    // The colours are already multiplied by alpha, so the source factor is one; GL_SRC_ALPHA would
    // darken translucent pixels a second time.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void ClientOSRenderer::setSpin(float x, float y) {
    spinX = x;
    spinY = y;
}

void ClientOSRenderer::incrementSpin(float dx, float dy) {
    // render negates the spin as well, so a dx of 10 from zero stores -10 and turns the view by
    // +10 degrees.
    spinX -= dx;
    spinY -= dy;
}
