#pragma once

// What a launcher that was stopped in the middle of its work (killed, crashed, a
// power cut) leaves in launcher-data, and its removal by the next launcher that
// takes the update lock.

#include "store/install_paths.h"

namespace vostrel {

// How much a sweep may cost its caller.
enum class Sweep {
    Whole, // everything it finds is removed now
    // For the window's own thread, which must never wait for the disk: each
    // leftover folder (a staging folder of 50,000 files) is only set aside, in one
    // rename, for removeDiscardedFolders to remove off that thread later.
    Quick,
};

// Removes, below launcher-data, what no running launcher can be using while the
// caller holds the update lock: staging folders and pending copies of the settings
// and the trust record (only written under the lock); downloaded manifests and
// packages with their partial files once unchanged for longer than any download may
// run (downloads take no lock and may belong to a launcher running now); and kept
// downloads that no process holds once unchanged for 7 days. `inUse` (empty: none)
// is a file the caller is about to work on, such as the package it installs, which
// may be an old download in launcher-data: it stays whatever its name and age.
// Never fails: what cannot be removed stays for the next time.
void removeLeftovers(const InstallPaths& paths, const std::filesystem::path& inUse = {},
                     Sweep sweep = Sweep::Whole);

// Removes the folders quick sweeps set aside. Needs no lock: nothing but a removal
// ever touches them, and two removals at once only share the work. Never fails.
void removeDiscardedFolders(const InstallPaths& paths);

} // namespace vostrel
