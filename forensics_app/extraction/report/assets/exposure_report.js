"use strict";
(function () {
  const tabs = Array.from(document.querySelectorAll("button.tab"));
  function show(id) {
    for (const tab of tabs) {
      const on = tab.dataset.panel === id;
      tab.classList.toggle("active", on);
      document.getElementById(tab.dataset.panel).hidden = !on;
    }
  }
  for (const tab of tabs) {
    tab.addEventListener("click", () => show(tab.dataset.panel));
  }
  // Rows whose text holds the filter (any letter case) stay; the others are hidden.
  const filter = document.getElementById("filter");
  filter.addEventListener("input", () => {
    const wanted = filter.value.toLowerCase();
    for (const row of document.querySelectorAll("section.panel tbody tr")) {
      row.hidden = wanted !== "" && !row.textContent.toLowerCase().includes(wanted);
    }
  });
  // A link of "What the intruder did" opens the tab that holds its message and shows the row.
  for (const link of document.querySelectorAll("a.message-link")) {
    link.addEventListener("click", (event) => {
      const row = document.getElementById(link.getAttribute("href").slice(1));
      const panel = row && row.closest("section.panel");
      if (!panel) {
        return;
      }
      event.preventDefault();
      show(panel.id);
      row.hidden = false;
      row.classList.add("target");
      row.scrollIntoView({block: "center"});
    });
  }
  // The report's data, as exposure_report.json holds it.
  window.exposureData = JSON.parse(document.getElementById("exposure-data").textContent);
})();
