// Modules the build makes from node_modules (see scripts/build.mjs).
declare module "generated:icons" {
  // Each icon as its SVG child elements: [tag, attributes].
  export const ICON_SHAPES: Record<string, Array<[string, Record<string, string>]>>;
}
declare module "generated:licences" {
  export const LICENCES: ReadonlyArray<{ name: string; version: string; licence: string; text: string }>;
}
