// The licence texts live in their own module, fetched only when someone reads them.
export interface Licence {
  name: string;
  version: string;
  licence: string;
  text: string;
}

export async function loadLicences(): Promise<readonly Licence[]> {
  const module = (await import("./licences.js")) as { LICENCES: readonly Licence[] };
  return module.LICENCES;
}
