import "./style.css";

const root = document.getElementById("root");
const panel = document.createElement("main");
panel.className = "panel";
const heading = document.createElement("h1");
heading.textContent = "quorvel";
const list = document.createElement("ul");
panel.append(heading, list);
root.append(panel);

function draw(statuses) {
  list.replaceChildren(
    ...statuses.map((status) => {
      const row = document.createElement("li");
      row.className = `level-${status.level}`;
      row.textContent = `${status.name}: ${status.detail}`;
      return row;
    }),
  );
}

const bridge = window.__quorvel;
if (bridge) {
  bridge.listen("statuses", ({ payload }) => draw(payload));
  bridge.invoke("get_statuses").then(draw, (text) => {
    heading.textContent = text;
  });
}
