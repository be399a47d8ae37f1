// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ActionButton, TextEntry } from "./controls";
import { ScreenFrame } from "./panel";

afterEach(cleanup);

function showForm({ isDisabled = false, isPending = false } = {}) {
  const onPress = vi.fn();
  const onBack = vi.fn();
  render(
    <ScreenFrame
      title="New Thing"
      onBack={onBack}
      form
      action={<ActionButton label="Create" onPress={onPress} isDisabled={isDisabled} isPending={isPending} />}
    >
      <TextEntry label="Name" value="Web" onChange={() => undefined} />
      <TextEntry label="Notes" value="" onChange={() => undefined} multiline />
    </ScreenFrame>,
  );
  return { onPress, onBack };
}

describe("ScreenFrame keyboard", () => {
  it("puts the focus on the first field of a form", () => {
    showForm();
    expect(document.activeElement).toBe(screen.getByLabelText("Name"));
  });

  it.each([
    { field: "Name", state: {}, pressed: 1 },
    { field: "Name", state: { isDisabled: true }, pressed: 0 },
    { field: "Name", state: { isPending: true }, pressed: 0 },
    { field: "Notes", state: {}, pressed: 0 },
  ])("Enter in $field with the action $state presses it $pressed times", ({ field, state, pressed }) => {
    const { onPress } = showForm(state);
    fireEvent.keyDown(screen.getByLabelText(field), { key: "Enter" });
    expect(onPress).toHaveBeenCalledTimes(pressed);
  });

  it("Escape goes Back, wherever the focus is", () => {
    const { onBack } = showForm();
    fireEvent.keyDown(screen.getByLabelText("Name"), { key: "Escape" });
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onBack).toHaveBeenCalledTimes(2);
  });
});
