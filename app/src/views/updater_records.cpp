/*
 * Builds the JSON objects of the add-on updater replies, one reply_json overload for each record.
 * Larger replies nest smaller ones: a take-over reply holds its failures and the whole install
 * view. The keys are literals here, so renaming a struct member leaves the reply unchanged.
 */
#include "views/updater_records.h"

namespace brenmar {

JsonValue reply_json(const UpdaterOption& option) {
  return JsonValue(JsonObject{
      {"id", reply_text(option.id)},
      {"name", reply_text(option.name)},
      {"icon", reply_text(option.icon)},
  });
}

JsonValue reply_json(const AddonUpdatesReply& reply) {
  return JsonValue(JsonObject{
      {"options", reply_list(reply.options)},
      {"chosen", reply_text(reply.chosen)},
      {"mixed", reply.mixed},
      {"ask", reply.ask},
      {"handed", reply_count(reply.handed)},
  });
}

JsonValue reply_json(const TakeoverPlan& plan) {
  return JsonValue(JsonObject{
      {"count", reply_count(plan.count)},
      {"current", reply_count(plan.current)},
      {"replaced", reply_count(plan.replaced)},
      {"by", reply_texts(plan.by)},
      {"name", reply_text(plan.name)},
  });
}

JsonValue reply_json(const TakeOverFailure& failure) {
  // The status goes out as its word, not its number, so the page sees the same vocabulary as in
  // the add-on rows.
  return JsonValue(JsonObject{
      {"name", reply_text(failure.name)},
      {"status", JsonValue(addon_status_word(failure.status))},
      {"failure", reply_optional(failure.failure)},
  });
}

JsonValue reply_json(const TakeOverReply& reply) {
  // The install member goes through the InstallView overload declared outside this header.
  return JsonValue(JsonObject{
      {"done", reply_count(reply.done)},
      {"failed", reply_list(reply.failed)},
      {"install", reply_json(reply.install)},
  });
}

}  // namespace brenmar
