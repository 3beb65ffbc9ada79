// The names of the two web sites the screens speak of: the service where the account
// lives (the same name the program's messages use) and the maker's site, named by the
// host of the address the session reply gives.
export const SERVICE_SITE = "Brenmar";

// "brenmar.example" for "https://www.brenmar.example/"; the address itself when it is
// not one.
export function makerSiteName(address: string): string {
  try {
    const host = new URL(address).hostname;
    return host.startsWith("www.") ? host.slice(4) : host;
  } catch {
    return address;
  }
}
