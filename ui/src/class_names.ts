// The component library joins each component's class names through a merger that drops
// conflicting utility classes. Its own classes are component classes, none a utility, and
// the page hands its components no two utilities of one kind, so the merger changes no
// class here; yet on first use it builds a table of every utility class, ~1 MB of the
// web view's memory. The library's styles read this setting when they are defined, so
// main imports this module before anything else.
import { defaultConfig } from "tailwind-variants";

defaultConfig.twMerge = false;
