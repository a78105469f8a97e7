function openTab(evt, tabName) {
    const contents = document.getElementsByClassName('tab-content');
    for (let i = 0; i < contents.length; i++) {
        contents[i].classList.remove('active');
    }
    const buttons = document.getElementsByClassName('tab-button');
    for (let i = 0; i < buttons.length; i++) {
        buttons[i].classList.remove('active');
    }
    document.getElementById(tabName).classList.add('active');
    evt.currentTarget.classList.add('active');
    if (tabName === 'breakdownTab') {
        setTimeout(initializeCharts, 100);
    }
}

function openOperationTab(evt, operationName) {
    const contents = document.getElementsByClassName('operation-tab-content');
    for (let i = 0; i < contents.length; i++) {
        contents[i].classList.remove('active');
    }
    const buttons = document.getElementsByClassName('operation-tab-button');
    for (let i = 0; i < buttons.length; i++) {
        buttons[i].classList.remove('active');
    }
    document.getElementById(operationName).classList.add('active');
    evt.currentTarget.classList.add('active');
}

function downloadText(text, type, fileName) {
    const blob = new Blob([text], { type: type });
    const link = document.createElement('a');
    if (link.download === undefined) {
        return;
    }
    const url = URL.createObjectURL(blob);
    link.setAttribute('href', url);
    link.setAttribute('download', fileName);
    link.style.visibility = 'hidden';
    document.body.appendChild(link);
    link.click();
    document.body.removeChild(link);
    setTimeout(function () { URL.revokeObjectURL(url); }, 1000);
}

function exportIds(operation, ids) {
    downloadText(ids.join('\n'), 'text/plain;charset=utf-8;', operation + '_ids.txt');
}

const chartColors = [
    'rgba(255, 99, 132, 0.7)', 'rgba(54, 162, 235, 0.7)', 'rgba(255, 206, 86, 0.7)',
    'rgba(75, 192, 192, 0.7)', 'rgba(153, 102, 255, 0.7)', 'rgba(255, 159, 64, 0.7)',
    'rgba(199, 199, 199, 0.7)', 'rgba(83, 102, 169, 0.7)', 'rgba(214, 96, 126, 0.7)',
    'rgba(140, 193, 82, 0.7)'
];
const chartBorderColors = [
    'rgba(255, 99, 132, 1)', 'rgba(54, 162, 235, 1)', 'rgba(255, 206, 86, 1)',
    'rgba(75, 192, 192, 1)', 'rgba(153, 102, 255, 1)', 'rgba(255, 159, 64, 1)',
    'rgba(199, 199, 199, 1)', 'rgba(83, 102, 169, 1)', 'rgba(214, 96, 126, 1)',
    'rgba(140, 193, 82, 1)'
];

// The element-id form of an address: every byte of its UTF-8 text other than an ASCII letter,
// digit or '_' becomes '_'.
function ipToken(ip) {
    const bytes = new TextEncoder().encode(String(ip));
    let token = '';
    for (let i = 0; i < bytes.length; i++) {
        const b = bytes[i];
        const keep = (b >= 48 && b <= 57) || (b >= 65 && b <= 90) || (b >= 97 && b <= 122) || b === 95;
        token += keep ? String.fromCharCode(b) : '_';
    }
    return token;
}
