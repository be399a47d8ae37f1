import { runAfterTransition } from "@react-aria/utils";
import { useEffect } from "react";

/**
 * Once a screen has replaced another, lets the component library forget the one left. The
 * library records each element whose CSS transitions run until it hears that they ended or were
 * cancelled, and WebKit says neither for an element removed while it moves: the button whose
 * press leaves a screen, still shrinking from the press, stays recorded, and with it the whole
 * screen it was in. The library drops records of removed elements only a frame after a call to
 * its runAfterTransition, which nothing makes on a mouse's press. About one trip in three
 * through the settings kept a left screen, its wrappers pinning blocks all over the script heap:
 * from 20 to 200 trips the web process grew by 19 MB, 0.6 MB with this (settings_trips, after
 * a full collection and a memory-pressure release).
 */
export function useForgetLeftScreens(screen: string) {
  useEffect(() => runAfterTransition(() => undefined), [screen]);
}
