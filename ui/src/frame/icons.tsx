// Line icons on a 16 x 16 box, stroked in the current text colour.
import type { ReactNode } from "react";

function Icon({ children }: { children: ReactNode }) {
  return (
    <svg
      aria-hidden="true"
      width="16"
      height="16"
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.5"
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      {children}
    </svg>
  );
}

export const RefreshIcon = () => (
  <Icon>
    <path d="M13.5 8a5.5 5.5 0 1 1-1.6-3.9" />
    <path d="M13.5 2.5v3h-3" />
  </Icon>
);

export const SlidersIcon = () => (
  <Icon>
    <path d="M2.5 4.5h6M11.5 4.5h2M2.5 11.5h2M7.5 11.5h6" />
    <circle cx="10" cy="4.5" r="1.5" />
    <circle cx="6" cy="11.5" r="1.5" />
  </Icon>
);

export const BackIcon = () => (
  <Icon>
    <path d="M9.5 3.5 5 8l4.5 4.5" />
  </Icon>
);

export const ChevronIcon = () => (
  <Icon>
    <path d="M6.5 3.5 11 8l-4.5 4.5" />
  </Icon>
);

export const PlusIcon = () => (
  <Icon>
    <path d="M8 3v10M3 8h10" />
  </Icon>
);

export const CheckIcon = () => (
  <Icon>
    <path d="M3.5 8.5 6.5 11.5 12.5 4.5" />
  </Icon>
);

export const UpIcon = () => (
  <Icon>
    <path d="M8 13V3.5M3.5 8 8 3.5 12.5 8" />
  </Icon>
);

export const DownIcon = () => (
  <Icon>
    <path d="M8 3v9.5M3.5 8 8 12.5 12.5 8" />
  </Icon>
);

export const HourglassIcon = () => (
  <Icon>
    <path d="M4.5 2.5h7M4.5 13.5h7" />
    <path d="M5.5 2.5v1.5c0 1 .5 1.7 1.3 2.3L8 7.2l1.2-.9c.8-.6 1.3-1.3 1.3-2.3V2.5" />
    <path d="M5.5 13.5V12c0-1 .5-1.7 1.3-2.3L8 8.8l1.2.9c.8.6 1.3 1.3 1.3 2.3v1.5" />
  </Icon>
);
