// The page's entry: starts the engine once the document is parsed.
const body = document.getElementById("body");
if (body) {
  const p = document.createElement("p");
  p.textContent = "Brenmar UI";
  body.append(p);
}
