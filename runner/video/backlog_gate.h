#pragma once

#include <cstdint>
#include <mutex>

namespace palimo::runner {

/// The live path's backlog gate: at most `kMaxPending` access units wait for
/// their decode; once more come, units are refused until the next IDR
/// (parameter sets always pass), so that the picture catches up at a key
/// frame instead of falling ever further behind.
///
/// Threads: `admit` on the main thread, `finished` on the decode queue; one
/// lock guards the count with the dropping flag.
class BacklogGate {
public:
    static constexpr int kMaxPending = 6;

    struct Admission {
        bool accepted = false;
        bool startedDropping = false; // this unit turned the gate to dropping
    };
    Admission admit(bool hasIDR, bool hasParameterSets);
    /// One admitted unit's decode step has finished.
    void finished();
    /// A new stream: no longer dropping.
    void clearDropping();

    int pending() const;
    std::uint64_t refused() const;
    bool dropping() const;

private:
    mutable std::mutex _lock; // guards everything below
    int _pending = 0;
    bool _dropping = false;
    std::uint64_t _refused = 0;
};

} // namespace palimo::runner
