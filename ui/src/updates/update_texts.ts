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
  return "You're up to date";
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
