// The licence texts of every package bundled into the page, loaded only when shown.
export { LICENCES } from "generated:licences";
