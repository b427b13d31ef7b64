#include "audio_recording.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace palimo::test {

std::vector<float> AudioRecording::channel(int index) const
{
    std::vector<float> out;
    out.reserve(frames());
    for (std::size_t i = static_cast<std::size_t>(index); i < samples.size(); i += static_cast<std::size_t>(channels))
        out.push_back(samples[i]);
    return out;
}

AudioRecording readAudioRecording(const std::string &path, int channels)
{
    AudioRecording recording;
    recording.channels = channels;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return recording;
    const QByteArray bytes = file.readAll();
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(channels);
    const std::size_t frames = static_cast<std::size_t>(bytes.size()) / frameBytes;
    if (frames == 0)
        return recording;
    recording.samples.resize(frames * static_cast<std::size_t>(channels));
    std::memcpy(recording.samples.data(), bytes.constData(), frames * frameBytes);
    return recording;
}

std::span<const float> audiblePart(std::span<const float> samples, float threshold, std::size_t trim)
{
    const auto loud = [threshold](float s) { return std::fabs(s) > threshold; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    if (first == samples.end())
        return {};
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    const auto begin = static_cast<std::size_t>(first - samples.begin());
    const auto end = static_cast<std::size_t>(last - samples.begin());
    if (end - begin <= 2 * trim)
        return {};
    return samples.subspan(begin + trim, end - begin - 2 * trim);
}

double zeroCrossingFrequency(std::span<const float> samples, double sampleRate)
{
    if (samples.size() < 2)
        return 0;
    std::size_t firstRise = 0;
    std::size_t lastRise = 0;
    std::size_t rises = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (rises == 0)
                firstRise = i;
            lastRise = i;
            ++rises;
        }
    }
    if (rises < 2)
        return 0;
    return static_cast<double>(rises - 1) * sampleRate / static_cast<double>(lastRise - firstRise);
}

float peakMagnitude(std::span<const float> samples)
{
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

bool playedToEnd(std::span<const float> samples, std::size_t count)
{
    if (samples.size() <= count)
        return false;
    const auto tail = samples.subspan(samples.size() - count);
    return peakMagnitude(tail) == 0 && peakMagnitude(samples.subspan(0, samples.size() - count)) > 0;
}

} // namespace palimo::test
