import { useState } from "react";
import { providerEntry } from "../catalogue/providers";
import type { ProviderEntry, Values } from "../catalogue/types";
import { newId, useConfigActions } from "../core/queries";
import type { Candidate } from "../core/types";
import { ActionButton, Hint, TextEntry } from "../frame/controls";
import { ScreenFrame } from "../frame/panel";
import { RowCard, RowGroup } from "../frame/rows";
import { useRunner } from "../frame/use_runner";
import type { Nav } from "../nav/routes";
import { choiceHint } from "./texts";

export function ConnectScreen({ nav, provider }: { nav: Nav; provider: string }) {
  const entry = providerEntry(provider);
  return entry ? <ConnectView nav={nav} entry={entry} /> : null;
}

/** The form as it is sent: blanks around a typed text are a slip, those inside it belong to it. */
function trimmedTexts(form: Values): Values {
  return Object.fromEntries(
    Object.entries(form).map(([key, value]) => [key, typeof value === "string" ? value.trim() : value]),
  );
}

function ConnectView({ nav, entry }: { nav: Nav; entry: ProviderEntry }) {
  const { discover, addAccount } = useConfigActions();
  const { error, pending, runAlone } = useRunner();
  const [token, setToken] = useState("");
  const [form, setForm] = useState<Values>(entry.connect?.initial ?? {});
  const [candidates, setCandidates] = useState<Candidate[]>();
  const ready = token.trim() !== "" && (entry.connect?.ready(form) ?? true);

  async function connectCandidate(candidate: Candidate) {
    const account = {
      id: newId(entry.kind),
      name: candidate.name,
      kind: entry.kind,
      ...entry.account(candidate, trimmedTexts(form)),
    };
    await addAccount(account, token);
    nav.home();
  }

  const connect = () =>
    runAlone(async () => {
      const found = await discover(entry.kind, token, trimmedTexts(form));
      if (found.length === 1) await connectCandidate(found[0]);
      else setCandidates(found);
    });

  if (candidates) {
    return (
      <ScreenFrame title={`Choose ${entry.choose}`} onBack={() => setCandidates(undefined)} error={error}>
        <RowGroup>
          {candidates.map((candidate) => (
            <RowCard
              key={candidate.key}
              title={candidate.name}
              description={candidate.key || undefined}
              onPress={() => runAlone(() => connectCandidate(candidate))}
            />
          ))}
        </RowGroup>
        <Hint>{choiceHint(entry.choose)}</Hint>
      </ScreenFrame>
    );
  }

  const Form = entry.connect?.Form;
  return (
    <ScreenFrame
      title={`Connect ${entry.label}`}
      form
      onBack={() => nav.pop()}
      error={error}
      action={<ActionButton label="Connect" onPress={connect} isDisabled={!ready} isPending={pending} />}
    >
      <Hint>{entry.token.where}</Hint>
      {Form ? <Form values={form} setValues={setForm} /> : null}
      <TextEntry
        label={entry.token.label ?? "API token"}
        hint={`${entry.token.hint} It is saved in your Keychain once the connection works.`}
        type="password"
        multiline={entry.token.multiline}
        value={token}
        onChange={setToken}
      />
    </ScreenFrame>
  );
}
