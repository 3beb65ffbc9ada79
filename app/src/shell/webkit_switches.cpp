/*
 * Unsets the listed WebKit environment variables, except in an automation start.
 */
#include "shell/webkit_switches.h"

#include <glib.h>

namespace brenmar {

void drop_webkit_switches(bool automation) {
  if (automation) return;
  for (const char* name : kDroppedWebKitSwitches) g_unsetenv(name);
}

}  // namespace brenmar
