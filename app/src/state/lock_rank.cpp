/*
 * Checks lock order with one bit per rank in a word that each thread keeps for itself, so the
 * check needs no lock. Taking a rank compares its bit with those already held and throws before
 * setting it; dropping a rank clears the bit. RankHold pairs the two over a scope.
 */
#include "state/lock_rank.h"

#include <array>
#include <string>

namespace brenmar {
namespace {

// Indexed by the rank's numeric value, so the order must match the enum.
constexpr std::array<std::string_view, 27> kNames = {
    "install_lock",       "folder_scan_cache",  "curseforge_names", "plan_snapshot",        "update_needed_channel",
    "plan_reuse",         "checked_at",         "release_packs",    "signed_releases",      "install_failures",
    "curseforge_latest",  "disk_addons",        "apply_hint",       "apply_pending",        "curseforge_unchecked",
    "records_kept_aside", "answered_setups",    "managers_cache",   "icon_cache",           "own_builds",
    "progress_slot",      "pending_ask",        "selected_game",    "saved_install_states", "saved_flavor_caches",
    "game_folder_reads",  "install_view_texts",
};

constexpr std::uint32_t bit(LockRank rank) {
  return std::uint32_t{1} << static_cast<unsigned>(rank);
}

bool alone(LockRank rank) {
  return rank == LockRank::SavedInstallStates || rank == LockRank::SavedFlavorCaches ||
         rank == LockRank::GameFolderReads || rank == LockRank::InstallViewTexts;
}

// Per thread by nature: which of Core's locks this thread holds.
thread_local std::uint32_t held = 0;

}  // namespace

std::string_view lock_rank_name(LockRank rank) {
  const auto index = static_cast<std::size_t>(rank);
  return index < kNames.size() ? kNames[index] : std::string_view("unknown");
}

void take_rank(LockRank rank) {
  // Selects the rank's own bit and all higher ones: for PlanSnapshot (3) the bit is 8, 8 - 1 is 7,
  // and the complement leaves bits 3 and up.
  const std::uint32_t same_or_later = ~(bit(rank) - 1);
  // The install lock is masked out so that an alone rank may be taken under it.
  const std::uint32_t slots = held & ~bit(LockRank::InstallLock);
  // Including the rank's own bit makes a second take by the same thread throw instead of blocking
  // on itself. On a throw the held set is unchanged.
  if ((held & same_or_later) != 0 || (alone(rank) && slots != 0)) {
    throw LockOrderError("lock order: " + std::string(lock_rank_name(rank)) +
                         " taken after a lock of its rank or later");
  }
  held |= bit(rank);
}

void drop_rank(LockRank rank) {
  held &= ~bit(rank);
}

RankHold::RankHold(LockRank rank) : rank_(rank) {
  take_rank(rank);
}

RankHold::~RankHold() {
  drop_rank(rank_);
}

std::uint32_t held_lock_ranks() {
  return held;
}

}  // namespace brenmar
