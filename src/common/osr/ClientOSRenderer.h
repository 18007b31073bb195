#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

// Draws an off-screen browser's pixels with fixed-function OpenGL 1.x: the view (and an open
// pop-up such as a drop-down list) uploaded as BGRA textures, drawn as one quad over the
// viewport. Every call needs the caller's GL context current.
class ClientOSRenderer {
public:
    struct Rect {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;

        bool isEmpty() const { return width <= 0 || height <= 0; }
        bool contains(int px, int py) const {
            return px >= x && px < x + width && py >= y && py < y + height;
        }
        bool operator==(const Rect&) const = default;
    };
    enum class ElementType { View = 0, Popup = 1 };
    struct TextureInfo {
        unsigned texture = 0;
        int width = 0;
        int height = 0;
        bool repeatX = false;
        bool repeatY = false;
        bool flipY = false;
    };
    struct TexCoord {
        float s;
        float t;
    };
    // The browser view's layer; lower ids are drawn first.
    static constexpr int kViewLayer = 99;

    explicit ClientOSRenderer(bool transparent);
    virtual ~ClientOSRenderer() = default;
    ClientOSRenderer(const ClientOSRenderer&) = delete;
    ClientOSRenderer& operator=(const ClientOSRenderer&) = delete;

    void initialize();
    // Deletes the textures; the next paint sets the GL state up again.
    void cleanup();
    void render();
    void onPopupShow(bool show);
    void onPopupSize(const Rect& rect);
    // `buffer` holds width × height premultiplied BGRA pixels, rows without padding.
    void onPaint(ElementType type, const std::vector<Rect>& dirtyRects, const void* buffer,
                 int width, int height);

    // `rect` moved inside the view where it would reach past an edge.
    Rect getPopupRectInWebView(const Rect& rect) const;
    // The corners' texture coordinates from the bottom-left corner, counter-clockwise.
    static std::array<TexCoord, 4> textureCoordinates(const TextureInfo& layer, int viewWidth,
                                                      int viewHeight);

    void setSpin(float x, float y);
    void incrementSpin(float dx, float dy);

    bool isTransparent() const { return transparent; }
    int getViewWidth() const { return viewWidth; }
    int getViewHeight() const { return viewHeight; }
    const Rect& getPopupRect() const { return popupRect; }
    const Rect& getOriginalPopupRect() const { return originalPopupRect; }
    float getSpinX() const { return spinX; }
    float getSpinY() const { return spinY; }
    // Pixel bytes handed to GL since construction.
    uint64_t getUploadedBytes() const { return uploadedBytes; }

private:
    void paintView(const std::vector<Rect>& dirtyRects, const void* buffer, int width, int height);
    void paintPopup(const void* buffer, int width, int height);
    void uploadPart(const void* buffer, int x, int y, int width, int height);
    void enableBlending() const;
    void drawLayer(const TextureInfo& layer) const;

    bool transparent;
    bool initialized = false;
    std::map<int, TextureInfo> layers;
    int viewWidth = 0;
    int viewHeight = 0;
    Rect popupRect;
    Rect originalPopupRect;
    float spinX = 0;
    float spinY = 0;
    uint64_t uploadedBytes = 0;
};
