import { ToggleButton, ToggleButtonGroup } from "@heroui/react";

export interface Segment {
  id: string;
  text: string;
  /** The accessible name, when the short text is not enough. */
  label?: string;
}

interface SegmentedProps {
  label: string;
  segments: readonly Segment[];
  /** The selected segment's id; none is selected when it matches no segment. */
  selected: string | undefined;
  onSelect: (id: string) => void;
}

/** A single-choice row of segments. */
export function Segmented({ label, segments, selected, onSelect }: SegmentedProps) {
  const selectedKeys = segments.some((segment) => segment.id === selected) ? [selected!] : [];
  return (
    <ToggleButtonGroup
      aria-label={label}
      selectionMode="single"
      disallowEmptySelection
      fullWidth
      size="sm"
      selectedKeys={selectedKeys}
      onSelectionChange={(keys) => {
        const [id] = keys;
        if (id !== undefined) onSelect(String(id));
      }}
    >
      {segments.map((segment) => (
        <ToggleButton key={segment.id} id={segment.id} aria-label={segment.label}>
          {segment.text}
        </ToggleButton>
      ))}
    </ToggleButtonGroup>
  );
}
