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
  // The report's data, as exposure_report.json holds it.
  window.exposureData = JSON.parse(document.getElementById("exposure-data").textContent);
})();
