function initializeCharts() {
    if (typeof Chart === 'undefined') {
        return;
    }
    const overallLabels = {{overall_labels}};
    const overallData = {{overall_data}};
    const ipCharts = [
{{ip_charts}}    ];
    const overallCanvas = document.getElementById('chart_overall_ip_traffic');
    if (overallCanvas && !overallCanvas.chart) {
        overallCanvas.chart = new Chart(overallCanvas, {
            type: 'pie',
            data: {
                labels: overallLabels,
                datasets: [{
                    data: overallData,
                    backgroundColor: overallLabels.map(function (_, i) { return chartColors[i % chartColors.length]; }),
                    borderColor: overallLabels.map(function (_, i) { return chartBorderColors[i % chartBorderColors.length]; }),
                    borderWidth: 1
                }]
            },
            options: {
                responsive: true,
                maintainAspectRatio: false,
                plugins: {
                    legend: { position: 'right', labels: { font: { size: 12 } } },
                    title: { display: false },
                    tooltip: {
                        callbacks: {
                            label: function (context) {
                                let label = context.label || '';
                                if (label) {
                                    label += ': ';
                                }
                                return label + context.parsed + ' entries';
                            }
                        }
                    }
                },
                onClick: function (event, elements) {
                    if (elements.length > 0) {
                        const label = overallLabels[elements[0].index];
                        const section = document.getElementById('ip_' + ipToken(label));
                        if (section) {
                            section.scrollIntoView({ behavior: 'smooth' });
                        }
                    }
                }
            }
        });
    }
    ipCharts.forEach(function (entry) {
        const canvas = document.getElementById(entry.canvas);
        if (!canvas || canvas.chart) {
            return;
        }
        canvas.chart = new Chart(canvas, {
            type: 'pie',
            data: {
                labels: entry.labels,
                datasets: [{
                    data: entry.data,
                    backgroundColor: entry.labels.map(function (_, i) { return chartColors[i % chartColors.length]; }),
                    borderColor: entry.labels.map(function (_, i) { return chartBorderColors[i % chartBorderColors.length]; }),
                    borderWidth: 1
                }]
            },
            options: {
                responsive: true,
                maintainAspectRatio: false,
                plugins: {
                    legend: { position: 'right', labels: { font: { size: 12 } } },
                    title: { display: true, text: 'Operation Distribution for ' + entry.ip, font: { size: 14 } },
                    tooltip: {
                        callbacks: {
                            label: function (context) {
                                return context.label + ': ' + context.parsed + '%';
                            }
                        }
                    }
                }
            }
        });
    });
}
