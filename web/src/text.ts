// Text helpers shared by every screen. Dates are US English; times are 24-hour.

// "1 add-on", "3 add-ons"; `plural` for nouns that do not take an "s".
export function count(n: number, noun: string, plural?: string): string {
  return `${n} ${n === 1 ? noun : (plural ?? `${noun}s`)}`;
}

// "A", "A and B", "A, B and C".
export function nameList(names: readonly string[]): string {
  if (names.length <= 1) return names[0] ?? "";
  return `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

// "Mar 4" in local time.
export function shortDate(ms: number): string {
  const d = new Date(ms);
  return `${MONTHS[d.getMonth()]} ${d.getDate()}`;
}

// "09:05" in local time.
export function clockTime(ms: number): string {
  const d = new Date(ms);
  return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
}

function sameDay(a: number, b: number): boolean {
  const x = new Date(a);
  const y = new Date(b);
  return x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth() && x.getDate() === y.getDate();
}

// "today 09:05" or "Mar 4, 09:05".
export function shortMoment(ms: number, now: number): string {
  return sameDay(ms, now) ? `today ${clockTime(ms)}` : `${shortDate(ms)}, ${clockTime(ms)}`;
}

// "today at 09:05" or "Mar 4 at 09:05".
export function longMoment(ms: number, now: number): string {
  return `${sameDay(ms, now) ? "today" : shortDate(ms)} at ${clockTime(ms)}`;
}

// "just now", "1 minute ago", "5 minutes ago", then the long moment ("today at 09:05").
export function relativeMoment(ms: number, now: number): string {
  const minutes = Math.floor((now - ms) / 60_000);
  if (minutes < 1) return "just now";
  if (minutes < 60) return minutes === 1 ? "1 minute ago" : `${minutes} minutes ago`;
  return longMoment(ms, now);
}
