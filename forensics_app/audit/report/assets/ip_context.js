// The network context beside each address in the overall chart's legend: the legend's entries
// are drawn by Chart.js's own pie legend, each followed by its address's context. The slices'
// labels, tooltips and clicks stay the addresses alone.
(function () {
    const overallContext = {{overall_context}};
    const drawCharts = initializeCharts;
    initializeCharts = function () {
        drawCharts();
        const canvas = document.getElementById('chart_overall_ip_traffic');
        if (!canvas || !canvas.chart || canvas.chart.contextLegend) {
            return;
        }
        const chart = canvas.chart;
        const defaultLabels = Chart.overrides.pie.plugins.legend.labels.generateLabels;
        chart.options.plugins.legend.labels.generateLabels = function (c) {
            return defaultLabels(c).map(function (item) {
                const context = overallContext[item.index];
                if (context) {
                    item.text = item.text + ' \u2014 ' + context;
                }
                return item;
            });
        };
        chart.contextLegend = true;
        chart.update();
    };
})();
