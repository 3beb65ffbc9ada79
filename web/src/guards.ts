// Checks of a reply's shape, shared by the reply modules.
export type Guard<T> = (value: unknown) => value is T;

export function record(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
export const str = (v: unknown): v is string => typeof v === "string";
export const bool = (v: unknown): v is boolean => typeof v === "boolean";
export const num = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
export const orNull =
  <T>(g: Guard<T>) =>
  (v: unknown): v is T | null =>
    v === null || g(v);
export const listOf =
  <T>(g: Guard<T>) =>
  (v: unknown): v is T[] =>
    Array.isArray(v) && v.every(g);

// An object whose listed members pass their checks (other members are allowed).
// The members are listed once, not at every check: a guard runs on every row of a read.
export function shape<T>(members: Record<string, (v: unknown) => boolean>): Guard<T> {
  const checks = Object.entries(members);
  return (value: unknown): value is T => {
    if (!record(value)) return false;
    for (const [name, check] of checks) if (!check(value[name])) return false;
    return true;
  };
}
