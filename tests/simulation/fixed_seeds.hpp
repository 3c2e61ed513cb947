// Seeds every run plays: each one found a fault once (named beside it) and
// keeps the mend honest.
#pragma once

#include <cstdint>

namespace tessaframe::simulation {

// Pairs a seed for make_schedule with a note on the fault it once exposed. tf_simulate reads only
// the seed; the note is for readers.
struct FixedSeed {
  std::uint64_t seed;
  const char* found;  // the fault the seed found, and where it was mended
};

// tf_simulate --fixed plays these in array order, before any random schedules. Each row adds one
// to the run total and makes the run fail if its schedule fails. To keep a new seed, append a row.
inline constexpr FixedSeed kFixedSeeds[] = {
    {9, "two same-titled windows to close, the first close answered late: the second "
        "close pressed the first window again and both were reported closed "
        "(close_live_window_by_title now reads whether an unanswered close took)"},
    {123, "a close answered late and carried out 1.5 s later was reported closed while "
          "the window still stood (reported only once gone)"},
    {108, "preview foretold \"placed\" for a layout window that is not open; the recall "
          "failed it (the preview checks the window list it read)"},
    {575445910764, "a close control found among the window's children answered late: counted "
                   "closed at once, so the next close of the same title pressed the same "
                   "window again (that path now also waits for the window to go)"},
    {750637202337, "a plug-in window opened late, in the middle of the fast strategy's close "
                   "phase, and that phase closed it: the world, looking only between window "
                   "tasks, never saw it and counted one close too few (the world now looks up "
                   "every window each device has opened)"},
    {693871936278, "a read of one wrench's position failed (kAXErrorFailure), so counting the "
                   "wrenches from the left put that one last and box 0 was another device's, "
                   "already on: the opening reported clicked without a press (a count with a "
                   "failed read now presses nothing)"},
    {242230300420, "the same with a position answered \"unsupported\": counted as a box "
                   "without a position, so put last (a role or a position unsupported now "
                   "leaves the count in doubt too)"},
    {354562458871, "two devices share a title, the older one's window open: an opening by "
                   "ordinal 1 pressed the second wrench, then took entry 1 of the windows of "
                   "that title front to back, the older window (the new one comes to the "
                   "front), and placed it (an opening that pressed now places the window that "
                   "press opened)"},
};

}  // namespace tessaframe::simulation
