import { createRoot } from "react-dom/client";
import { PageProvider } from "./core/page_context";
import { createQueryClient } from "./core/query_client";
import { PageRoot } from "./page_root";
import "./styles.css";
import { followSystemTheme } from "./theme";

const queryClient = createQueryClient();
followSystemTheme();
createRoot(document.getElementById("root")!).render(
  <PageProvider client={queryClient}>
    <PageRoot />
  </PageProvider>,
);
