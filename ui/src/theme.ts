// The page follows the system's light or dark setting, at start and on every change.
const darkQuery = "(prefers-color-scheme: dark)";

function applyTheme(dark: boolean) {
  const root = document.documentElement;
  root.classList.toggle("dark", dark);
  root.dataset.theme = dark ? "dark" : "light";
}

export function followSystemTheme() {
  const preference = window.matchMedia(darkQuery);
  applyTheme(preference.matches);
  preference.addEventListener("change", (change) => applyTheme(change.matches));
}
