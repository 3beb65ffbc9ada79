// Lock ranks: the one order in which a thread may take Core's locks.
//
// The install lock comes first; then the two CurseForge caches that are held across
// their requests; then the published install slots and the per-flavor caches, each
// group in its fixed order (the install view reads the apply hint and flag between
// the CurseForge caches while it holds `checked_at`); then the slots that are held
// briefly; `selected_game`
// after all of them (a writer checks the selected flavor while it holds the slot it
// writes). The two saved maps are taken alone: never while another slot is held, and
// nothing while they are held. The install lock may be held around all of these.
//
// Every lock of Core is taken through a RankHold, which checks the order on the
// taking thread before it blocks. An inversion throws LockOrderError instead of
// risking a deadlock, so a test that takes locks in a wrong order fails at once, and
// in the program the command that did it answers "internal".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace brenmar {

enum class LockRank : std::uint8_t {
  InstallLock = 0,
  FolderScanCache,
  CurseForgeNames,
  PlanSnapshot,
  UpdateNeededChannel,
  PlanReuse,
  CheckedAt,
  ReleasePacks,
  SignedReleases,
  InstallFailures,
  CurseForgeLatest,
  DiskAddons,
  ApplyHint,
  ApplyPending,
  CurseForgeUnchecked,
  RecordsKeptAside,
  AnsweredSetups,
  ManagersCache,
  IconCache,
  OwnBuilds,
  ProgressSlot,
  PendingAsk,
  SelectedGame,
  SavedInstallStates,  // alone
  SavedFlavorCaches,   // alone
  GameFolderReads,     // alone, and its holder takes no other
  InstallViewTexts,    // alone, and its holder takes no other
};

// The rank's name as written above, for the error text.
std::string_view lock_rank_name(LockRank rank);

class LockOrderError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Marks `rank` as held by this thread, or throws LockOrderError as below; drop_rank
// clears it again.
void take_rank(LockRank rank);
void drop_rank(LockRank rank);

// Marks `rank` as held by this thread for its lifetime. Throws LockOrderError when a
// lock of the same or a later rank is already held, or when an alone lock meets any
// other slot. Not movable: a hold belongs to the thread that made it.
class RankHold {
 public:
  explicit RankHold(LockRank rank);
  ~RankHold();
  RankHold(const RankHold&) = delete;
  RankHold& operator=(const RankHold&) = delete;

 private:
  LockRank rank_;
};

// The ranks this thread holds now, one bit each (for tests).
std::uint32_t held_lock_ranks();

}  // namespace brenmar
