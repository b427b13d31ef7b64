#pragma once

#include <QObject>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace palimo::engine {

enum class PixelFormat {
    Nv12, ///< Y plane, then interleaved CbCr plane (video range, 4:2:0)
    I420, ///< Y, Cb, Cr planes (video range, 4:2:0)
    Bgra, ///< one plane of 32-bit pixels
};

/// How a YCbCr picture's samples map to RGB.
enum class ColorMatrix { Bt601, Bt709, Bt2020 };

/// Whether luma spans 16...235 (video) or 0...255 (full).
enum class ColorRange { Video, Full };

/// Matrix and range together, as a renderer picks its conversion.
struct ColorDescription {
    ColorMatrix matrix = ColorMatrix::Bt601;
    bool fullRange = false;
    bool operator==(const ColorDescription &other) const = default;
};

/// A decoded picture that a renderer can read. Implementations keep the
/// underlying buffer alive for as long as the object lives; it never changes.
class PixelBuffer {
public:
    virtual ~PixelBuffer() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual PixelFormat format() const = 0;
    virtual int planeCount() const = 0;
    virtual const std::uint8_t *plane(int index) const = 0;
    virtual int stride(int index) const = 0;
    /// The matrix and range the stream signals; BT.601 video range when it
    /// signals none. Meaningless for Bgra.
    virtual ColorMatrix colorMatrix() const { return ColorMatrix::Bt601; }
    virtual ColorRange colorRange() const { return ColorRange::Video; }
    ColorDescription color() const { return {colorMatrix(), colorRange() == ColorRange::Full}; }
    /// The presentation time (microseconds) of the access unit the picture
    /// was decoded from; none when the producer does not know it.
    virtual std::optional<std::int64_t> presentationTimeUs() const { return std::nullopt; }
    /// The decoded picture this one shows: itself, or the picture a
    /// converted copy was made from (which the copy keeps alive). Two buffers
    /// with the same source show the same frame.
    virtual const PixelBuffer &sourcePicture() const { return *this; }
};

/// What a texture view pulls from: the latest frame, by reference.
/// Called on the main thread; must be safe against a writer on another thread.
class TextureSource {
public:
    virtual ~TextureSource() = default;
    virtual std::shared_ptr<const PixelBuffer> copyPixelBuffer() = 0;
    /// The size in device pixels at which a view without a GPU draws the
    /// frames; empty when it draws them itself (on the GPU, or not at all).
    /// A source that can may then hand out Bgra pictures already converted
    /// and scaled to that size, made off the main thread; until it has one it
    /// hands out the decoded frame. Main thread; the default ignores it.
    virtual void setDrawSize(QSize size) { (void)size; }
};

/// Registry of external textures. Registration happens on the main thread;
/// `markFrameAvailable` may be called from any thread and is delivered on the
/// main thread as `frameAvailable`, at most one pending notice per texture.
class TextureRegistry : public QObject {
    Q_OBJECT

public:
    explicit TextureRegistry(QObject *parent = nullptr);

    std::int64_t registerTexture(std::shared_ptr<TextureSource> source);
    void unregisterTexture(std::int64_t id);
    void markFrameAvailable(std::int64_t id);
    /// The source registered under `id`, or nullptr.
    std::shared_ptr<TextureSource> source(std::int64_t id) const;
    /// Tells the source under `id` the size its frames are drawn at
    /// (`TextureSource::setDrawSize`). Main thread; nothing for an unknown id.
    void setDrawSize(std::int64_t id, QSize size);

Q_SIGNALS:
    void frameAvailable(qint64 id);

private:
    struct Entry {
        std::shared_ptr<TextureSource> source;
        std::shared_ptr<std::atomic<bool>> noticePending;
    };

    mutable std::mutex _lock; // guards _entries and _nextId
    std::map<std::int64_t, Entry> _entries;
    std::int64_t _nextId = 1;
};

} // namespace palimo::engine
