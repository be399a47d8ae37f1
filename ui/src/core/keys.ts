// The query cache's keys: one per kind of answer from the core.
export const statusesKey = ["statuses"] as const;
export const configKey = ["config"] as const;
export const tokenKeys = ["token"] as const;
export const tokenKey = (accountId: string) => ["token", accountId] as const;
export const tokenChangeKey = (accountId: string) => ["set_token", accountId] as const;
export const remoteKey = (accountId: string) => ["remote", accountId] as const;
export const updateKey = ["update"] as const;
