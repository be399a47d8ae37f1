import { QueryClient } from "@tanstack/react-query";

/**
 * The page's one query cache. Commands go to the core on this machine, so they run whether
 * or not the browser believes it is online; everything else keeps the library's defaults. In
 * this mode a query is not asked again when the network comes back unless it says so itself.
 */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { networkMode: "always" },
      mutations: { networkMode: "always" },
    },
  });
}
