#include "texture_registry.h"

#include "main_queue.h"

#include <QPointer>

namespace palimo::engine {

TextureRegistry::TextureRegistry(QObject *parent) : QObject(parent) {}

std::int64_t TextureRegistry::registerTexture(std::shared_ptr<TextureSource> source)
{
    std::lock_guard guard(_lock);
    const std::int64_t id = _nextId++;
    _entries[id] = Entry{std::move(source), std::make_shared<std::atomic<bool>>(false)};
    return id;
}

void TextureRegistry::unregisterTexture(std::int64_t id)
{
    std::lock_guard guard(_lock);
    _entries.erase(id);
}

std::shared_ptr<TextureSource> TextureRegistry::source(std::int64_t id) const
{
    std::lock_guard guard(_lock);
    auto it = _entries.find(id);
    return it == _entries.end() ? nullptr : it->second.source;
}

void TextureRegistry::setDrawSize(std::int64_t id, QSize size)
{
    // Called outside the lock: the source may queue work of its own.
    if (const auto found = source(id))
        found->setDrawSize(size);
}

void TextureRegistry::markFrameAvailable(std::int64_t id)
{
    std::shared_ptr<std::atomic<bool>> pending;
    {
        std::lock_guard guard(_lock);
        auto it = _entries.find(id);
        if (it == _entries.end())
            return;
        pending = it->second.noticePending;
    }
    // Coalesce: while one notice waits for the main thread, later frames only
    // replace the texture's content.
    if (pending->exchange(true))
        return;
    QPointer<TextureRegistry> self(this);
    postToMain([self, id, pending] {
        pending->store(false);
        if (self)
            Q_EMIT self->frameAvailable(id);
    });
}

} // namespace palimo::engine
