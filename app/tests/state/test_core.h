// A Core over fakes for the application's tests: a scripted transport, a token store
// and a clock the test controls, fake platform objects, and an app-data folder when
// one is given. The fakes stay reachable through the raw pointers.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "doubles/fake_disks.h"
#include "doubles/fake_processes.h"
#include "doubles/fake_programs.h"
#include "doubles/memory_registry.h"
#include "session/session_fakes.h"
#include "state/core.h"

namespace brenmar::testing {

// The raw pointers own nothing: the objects belong to the parts that the Core is built from, so
// use them only while that Core is alive. They are null until fake_core_parts has run.
struct CoreHarness {
  ScriptedTransport* transport = nullptr;
  FakeTokenStore* tokens = nullptr;
  ManualClock* clock = nullptr;
  RecordingOpener* opener = nullptr;
  FakePrograms* programs = nullptr;
  FakeProcesses* processes = nullptr;
  CoreHandle core;
};

// Fills the pointers of h as a side effect and leaves h.core alone. A test that needs other parts
// can call this itself, change the result and pass it to build_core.
inline CoreParts fake_core_parts(CoreHarness& h, std::optional<std::filesystem::path> app_data = std::nullopt,
                                 std::unique_ptr<FileOps> file_ops = nullptr) {
  CoreParts parts;
  auto transport = std::make_unique<ScriptedTransport>();
  auto tokens = std::make_unique<FakeTokenStore>();
  auto clock = std::make_unique<ManualClock>();
  auto opener = std::make_unique<RecordingOpener>();
  auto programs = std::make_unique<FakePrograms>();
  auto processes = std::make_unique<FakeProcesses>();
  // The pointers must be read before the moves below, since a moved-from unique_ptr is null.
  h.transport = transport.get();
  h.tokens = tokens.get();
  h.clock = clock.get();
  h.opener = opener.get();
  h.programs = programs.get();
  h.processes = processes.get();
  parts.session.environment = fake_environment();
  parts.session.transport = std::move(transport);
  parts.session.token_store = std::move(tokens);
  parts.session.clock = std::move(clock);
  parts.session.version = "0.1.0";
  parts.session.image_origin = "https://images.example";
  parts.platform.opener = std::move(opener);
  parts.platform.programs = std::move(programs);
  // The registry and the disks have no pointer in the harness, so a test can't reach them through
  // it.
  parts.platform.registry = std::make_unique<MemoryRegistry>();
  parts.platform.processes = std::move(processes);
  parts.platform.disks = std::make_unique<FakeDisks>();
  parts.file_ops = std::move(file_ops);
  // Without a folder the member keeps the default that CoreParts gives it.
  if (app_data.has_value()) {
    parts.app_data_folder = *app_data;
  }
  return parts;
}

inline CoreHarness make_test_core(std::optional<std::filesystem::path> app_data = std::nullopt,
                                  std::unique_ptr<FileOps> file_ops = nullptr) {
  CoreHarness h;
  // The call fills the other members of h before its result is assigned to core. Returning h keeps
  // the pointers valid, as the fakes live on the heap and not inside the harness.
  h.core = build_core(fake_core_parts(h, std::move(app_data), std::move(file_ops)));
  return h;
}

}  // namespace brenmar::testing
