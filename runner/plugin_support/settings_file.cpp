#include "settings_file.h"

#include "engine/dispatch_queue.h"

#include <cstdint>
#include <map>

namespace palimo::runner {

// The values set whose write has not finished yet, each with the number of its
// write: an older write that ends leaves a newer value in place.
struct SettingsFile::Unwritten {
    struct Entry {
        QVariant value;
        std::uint64_t write = 0;
    };
    std::mutex lock; // guards entries and writes
    std::map<QString, Entry> entries;
    std::uint64_t writes = 0;
};

SettingsFile::SettingsFile() : SettingsFile(QSettings().fileName(), QSettings::defaultFormat()) {}

SettingsFile::SettingsFile(QString path, QSettings::Format format)
    : _path(std::move(path)), _format(format), _unwritten(std::make_shared<Unwritten>())
{}

// The writes still queued run on the queue before its retirement lets it go.
SettingsFile::~SettingsFile() = default;

QVariant SettingsFile::value(const QString &key) const
{
    {
        std::lock_guard guard(_unwritten->lock);
        if (const auto found = _unwritten->entries.find(key); found != _unwritten->entries.end())
            return found->second.value;
    }
    return QSettings(_path, _format).value(key);
}

void SettingsFile::setValue(const QString &key, QVariant value, std::function<void()> written)
{
    std::uint64_t write = 0;
    {
        std::lock_guard guard(_unwritten->lock);
        write = ++_unwritten->writes;
        _unwritten->entries[key] = {value, write};
    }
    std::shared_ptr<engine::DispatchQueue> queue;
    {
        std::lock_guard guard(_lock);
        if (!_queue)
            _queue = engine::DispatchQueue::create("palimo.settings");
        queue = _queue;
    }
    queue->async([path = _path, format = _format, unwritten = _unwritten, key, value = std::move(value), write,
                  written = std::move(written)] {
        {
            QSettings settings(path, format);
            settings.setValue(key, value);
            settings.sync();
        }
        {
            // From here on a read of the file finds the value.
            std::lock_guard guard(unwritten->lock);
            if (const auto found = unwritten->entries.find(key);
                found != unwritten->entries.end() && found->second.write == write)
                unwritten->entries.erase(found);
        }
        if (written)
            written();
    });
}

} // namespace palimo::runner
