import type { UpdateCheck } from "../core/types";

interface UpdateState {
  answer: UpdateCheck | undefined;
  /** The text of the last failed check, cleared by the next answer. */
  failure: string | undefined;
  checking: boolean;
}

/** The updates screen's Status row. */
export function updateStatusText({ answer, failure, checking }: UpdateState): string {
  if (failure !== undefined) return failure;
  if (checking) return "Checking\u2026";
  if (answer?.available) return `quorvel ${answer.available.version} is available`;
  if (answer?.self_update === "off") return "This build doesn't update itself";
  if (answer?.self_update === "broken") return "This build's update key can't be read, so it can't check for updates";
  return "You're up to date";
}

// A build that can't update itself, made so or with a key it can't read, sends the reader
// to where they got it.
const noSelfUpdate: Record<NonNullable<UpdateCheck["self_update"]>, string> = {
  off: "This build of quorvel doesn't update itself: get new versions where you got it.",
  broken: "This build of quorvel can't update itself: get new versions where you got it.",
};

/** The updates screen's closing hint: what this build does about updates. */
export function updateHintText(answer: UpdateCheck | undefined): string {
  const how = answer?.self_update ? noSelfUpdate[answer.self_update] : "quorvel checks for updates by itself.";
  return `${how} Every update is free, and signed so it can't be swapped.`;
}

/** The settings root's Updates row: nothing until there is an answer. */
export function updateRowText(answer: UpdateCheck | undefined): string | undefined {
  if (!answer) return undefined;
  if (answer.available) return `${answer.available.version} is available`;
  return `Version ${answer.current}`;
}

/** Release notes worth showing: a non-empty text. */
export function shownNotes(answer: UpdateCheck | undefined): string | undefined {
  const notes = answer?.available?.notes;
  return notes ? notes : undefined;
}
