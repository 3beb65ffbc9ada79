/*
 * Unless automated, strips the listed variables from the environment that child processes inherit.
 */
#include "shell/inspector_switches.h"

#include <glib.h>

namespace brenmar {

void drop_inspector_switches(bool automation) {
  if (automation) return;
  for (const char* name : kInspectorSwitches) g_unsetenv(name);
}

}  // namespace brenmar
