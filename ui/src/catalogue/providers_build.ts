// Providers of builds and pipelines.
import { connectForm } from "./connect_form";
import {
  accountKeyAs,
  BuildBranchEditor,
  noAccountSettings,
  pickedAs,
  pickedWithBranch,
  RunBranchEditor,
  withBranch,
} from "./entry_parts";
import { settingText } from "../core/setting_text";
import type { ProviderEntry } from "./types";

export const bitbucket: ProviderEntry = {
  kind: "bitbucket",
  label: "Bitbucket Pipelines",
  summary: "Pipelines of a repository",
  token: {
    where:
      "In Bitbucket, open your workspace's Settings \u2192 Access tokens and create a token with read access to repositories and pipelines.",
    hint: "A workspace token only sees that workspace.",
  },
  choose: "Workspace",
  connect: connectForm([
    { key: "workspace", label: "Workspace", placeholder: "my-team", hint: "The ID in your Bitbucket URLs." },
  ]),
  ...accountKeyAs("workspace", "Workspace"),
  noun: "repositories",
  pickHint: "Bitbucket \u00b7 choose repositories",
  ...pickedWithBranch("repo"),
  describe: (service) => withBranch(settingText(service.repo), service),
  Editor: RunBranchEditor,
};

export const buildkite: ProviderEntry = {
  kind: "buildkite",
  label: "Buildkite",
  summary: "Builds of an organization",
  token: {
    where:
      "Create an API access token at buildkite.com/user/api-access-tokens. Allow the read_organizations, read_pipelines and read_builds scopes.",
    hint: "Read-only access is enough.",
  },
  choose: "Organization",
  ...accountKeyAs("org", "Organization"),
  noun: "pipelines",
  pickHint: "Buildkite \u00b7 choose pipelines",
  ...pickedWithBranch("pipeline"),
  describe: (service) => withBranch(`Pipeline ${settingText(service.pipeline)}`, service),
  Editor: BuildBranchEditor,
};

export const eas: ProviderEntry = {
  kind: "eas",
  label: "Expo (EAS)",
  summary: "Latest iOS and Android builds",
  token: {
    where: "In Expo, open Account settings \u2192 Access tokens and create a token.",
    hint: "It can read the apps of your account.",
  },
  choose: "Account",
  ...noAccountSettings,
  noun: "apps",
  pickHint: "Expo \u00b7 choose apps",
  ...pickedAs("app_id"),
  describe: () => "Latest iOS and Android builds",
};

export const github: ProviderEntry = {
  kind: "github",
  label: "GitHub Actions",
  summary: "Workflow runs of a repository",
  token: {
    where:
      "In GitHub, open Settings \u2192 Developer settings \u2192 Personal access tokens and create a fine-grained token. Give it read access to Actions and Metadata on the repositories to watch.",
    hint: "Read-only access is enough.",
  },
  choose: "Account",
  ...accountKeyAs("login", "User"),
  noun: "repositories",
  pickHint: "GitHub \u00b7 choose repositories",
  ...pickedWithBranch("repo"),
  describe: (service) => withBranch(settingText(service.repo), service),
  Editor: RunBranchEditor,
};

export const gitlab: ProviderEntry = {
  kind: "gitlab",
  label: "GitLab CI",
  summary: "Pipelines of a project",
  token: {
    where:
      "In GitLab, open Preferences \u2192 Access tokens and create a personal access token with the read_api scope.",
    hint: "Read-only access is enough.",
  },
  choose: "Account",
  connect: connectForm([
    { key: "host", label: "Host", initial: "https://gitlab.com", hint: "Change it for a self-hosted GitLab." },
  ]),
  account: (candidate, form) => ({ host: settingText(form.host), username: candidate.key }),
  details: (account) => [
    ["Host", settingText(account.host)],
    ["User", settingText(account.username)],
  ],
  noun: "projects",
  pickHint: "GitLab \u00b7 choose projects",
  ...pickedWithBranch("project_id"),
  describe: (service) => withBranch("Pipelines", service),
  Editor: RunBranchEditor,
};

export const jenkins: ProviderEntry = {
  kind: "jenkins",
  label: "Jenkins",
  summary: "Last builds of your jobs",
  token: {
    where: "In Jenkins, open your user menu \u2192 Security \u2192 API Token, and add a new token.",
    hint: "It is used with your user name.",
  },
  choose: "Server",
  connect: connectForm([
    { key: "host", label: "Address", placeholder: "https://jenkins.example.com" },
    { key: "username", label: "User name" },
  ]),
  account: (_candidate, form) => ({ host: settingText(form.host), username: settingText(form.username) }),
  details: (account) => [
    ["Address", settingText(account.host)],
    ["User", settingText(account.username)],
  ],
  noun: "jobs",
  pickHint: "Jenkins \u00b7 choose jobs",
  ...pickedAs("job"),
  describe: () => "Last build",
};
