// PostHog's own rules: the region of its cloud, and the events item with its look-back period.
import { ControlHeading, Hint, TextEntry } from "../frame/controls";
import { Segmented } from "../frame/segmented";
import type { RemoteItem, Service } from "../core/types";
import { settingText } from "../core/setting_text";
import type { ConnectSpec, EditorProps, FormProps, PickExtraProps, ProviderEntry, Settings, Values } from "./types";

const usCloud = "https://us.posthog.com";
const euCloud = "https://eu.posthog.com";
const regionHosts: Record<string, string> = { us: usCloud, eu: euCloud, custom: "" };

function RegionForm({ values, setValues }: FormProps) {
  const region = settingText(values.region) || "us";
  return (
    <>
      <div className="flex flex-col gap-2">
        <ControlHeading>Region</ControlHeading>
        <Segmented
          label="Region"
          segments={[
            { id: "us", text: "US" },
            { id: "eu", text: "EU" },
            { id: "custom", text: "Custom" },
          ]}
          selected={region}
          onSelect={(id) => setValues({ ...values, region: id, host: regionHosts[id] })}
        />
      </div>
      {region === "custom" ? (
        <TextEntry
          label="Host"
          hint="The address of your self-hosted PostHog."
          placeholder="https://posthog.example.com"
          value={settingText(values.host)}
          onChange={(text) => setValues({ ...values, host: text })}
        />
      ) : null}
    </>
  );
}

export const regionConnect: ConnectSpec = {
  initial: { region: "us", host: usCloud },
  Form: RegionForm,
  ready: (values: Values) => settingText(values.host).trim() !== "",
};

const defaultMinutes = 360;
const lookBackOptions = [
  { minutes: 60, text: "1 h", label: "1 hour" },
  { minutes: 360, text: "6 h", label: "6 hours" },
  { minutes: 1440, text: "24 h", label: "24 hours" },
  { minutes: 10080, text: "7 d", label: "7 days" },
  { minutes: 43200, text: "1 mo", label: "1 month" },
] as const;

const eventsRow = "events";

function minutesOf(values: Values): number {
  return typeof values.minutes === "number" ? values.minutes : defaultMinutes;
}

function LookBack({ values, setMinutes }: { values: Values; setMinutes: (minutes: number) => void }) {
  return (
    <div className="flex flex-col gap-2">
      <ControlHeading>Look back</ControlHeading>
      <Segmented
        label="Look back"
        segments={lookBackOptions.map((option) => ({
          id: String(option.minutes),
          text: option.text,
          label: option.label,
        }))}
        selected={String(minutesOf(values))}
        onSelect={(id) => setMinutes(Number(id))}
      />
      <Hint>Fails when no event arrived within this time.</Hint>
    </div>
  );
}

function hasAlert(values: Values): boolean {
  return settingText(values.alert_id) !== "";
}

function describeInsight(service: Service): string {
  if (hasAlert(service)) return "Alert";
  const minutes = minutesOf(service);
  const option = lookBackOptions.find((choice) => choice.minutes === minutes);
  return `Events arriving \u00b7 last ${option ? option.label : `${minutes} min`}`;
}

function EventsExtra({ selected, values, setValues }: PickExtraProps) {
  if (!selected.has(eventsRow)) return null;
  return <LookBack values={values} setMinutes={(minutes) => setValues({ ...values, minutes })} />;
}

function EventsEditor({ values, setValue }: EditorProps) {
  if (hasAlert(values)) return null;
  return <LookBack values={values} setMinutes={(minutes) => setValue("minutes", minutes)} />;
}

export const posthogItems: Pick<ProviderEntry, "pick" | "item" | "watches" | "describe" | "Editor"> = {
  pick: { initial: { minutes: defaultMinutes }, Extra: EventsExtra },
  item: (row: RemoteItem, extra: Values): Settings =>
    row.id === eventsRow ? { alert_id: null, minutes: minutesOf(extra) } : { alert_id: row.id },
  watches: (service: Service, row: RemoteItem) =>
    row.id === eventsRow ? !hasAlert(service) : settingText(service.alert_id) === row.id,
  describe: describeInsight,
  Editor: EventsEditor,
};
