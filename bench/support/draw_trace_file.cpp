#include "draw_trace_file.h"

#include <QFile>

namespace palimo::bench {

std::map<std::int64_t, std::int64_t> readDrawTrace(const QString &path)
{
    std::map<std::int64_t, std::int64_t> drawn;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return drawn;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 2)
            continue;
        drawn.emplace(fields[0].toLongLong(), fields[1].toLongLong());
    }
    return drawn;
}

} // namespace palimo::bench
