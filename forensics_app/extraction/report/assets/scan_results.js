        // Saved files open by their path relative to this page. Each segment is percent-encoded
        // on the way, so that names holding "#", "?" or "%" reach the right file.
        const pathSeparators = {{path_separators}};
        const drivePaths = {{drive_paths}};

        function escapeHtml(text) {
            return String(text)
                .replace(/&/g, '&amp;')
                .replace(/</g, '&lt;')
                .replace(/>/g, '&gt;')
                .replace(/"/g, '&quot;')
                .replace(/'/g, '&#039;');
        }

        function shownOrUnknown(value) {
            return escapeHtml(value ? value : 'Unknown');
        }

        function pathOf(filePaths, source) {
            const entry = (filePaths || []).find((pair) => pair[0] === source);
            return entry ? entry[1] : '';
        }

        function showEmailDetails(index) {
            if (index < 0 || index >= emailData.length) {
                alert(`Error: Invalid email index ${index}. Total emails: ${emailData.length}`);
                return;
            }
            const email = emailData[index];
            if (!email) {
                alert(`Error: No email data found at index ${index}`);
                return;
            }
            const total = email.total_matches || 0;
            const matches = email.sensitive_matches || [];
            const errors = email.scan_errors || [];
            const linkPaths = [];

            let html = '<div class="email-info"><h3>Email Information</h3>';
            html += `<p><strong>Subject:</strong> ${shownOrUnknown(email.subject)}</p>`;
            html += `<p><strong>Date:</strong> ${shownOrUnknown(email.delivery_time)}</p>`;
            html += `<p><strong>From:</strong> ${shownOrUnknown(email.author)}</p>`;
            html += `<p><strong>To:</strong> ${shownOrUnknown(email.recipients)}</p>`;
            html += '<p><strong>Total Keyword Matches:</strong> <span style="font-weight: bold; color: ' +
                (total > 0 ? 'red' : 'green') + ';">' + escapeHtml(total) + '</span></p>';
            html += '<button class="open-email-btn">Open Email File</button>';
            html += '</div>';

            if (matches.length > 0) {
                html += '<div><h3>Sensitive Keyword Matches</h3><table class="matches-table">';
                html += '<thead><tr><th>Source File</th><th>Sensitive Matches</th><th>Total Count</th></tr></thead><tbody>';
                for (const [source, counts] of matches) {
                    const keywords = counts.map(([keyword, count]) => `${escapeHtml(keyword)} (${count})`).join(', ');
                    const sum = counts.reduce((acc, pair) => acc + pair[1], 0);
                    html += `<tr><td><span class="file-link" data-link="${linkPaths.length}">${escapeHtml(source)}</span></td>` +
                        `<td>${keywords}</td><td>${sum}</td></tr>`;
                    linkPaths.push(pathOf(email.file_paths, source));
                }
                html += '</tbody></table>';
                html += '<p style="font-style: italic; color: #666;">Click on any source file name to open the corresponding file</p></div>';
            }

            const notes = email.reader_notes || [];
            if (notes.length > 0) {
                html += '<div class="notes-section"><h3>How Sources Were Read</h3><ul>';
                for (const [source, text] of notes) {
                    html += `<li>${escapeHtml(source)}: ${escapeHtml(text)}</li>`;
                }
                html += '</ul></div>';
            }

            if (errors.length > 0) {
                html += '<div class="errors-section"><h3>Scan Errors</h3><ul>';
                for (const error of errors) {
                    html += `<li>${escapeHtml(error)}</li>`;
                }
                html += '</ul></div>';
            }

            const content = document.getElementById('modalContent');
            content.innerHTML = html;
            // Paths are handed over by the script, never through markup, so no character of a
            // path can end a string or an attribute.
            const emailPath = pathOf(email.file_paths, 'Email Body');
            content.querySelector('.open-email-btn').addEventListener('click', () => openEmailFile(emailPath));
            content.querySelectorAll('.file-link').forEach((link) => {
                link.addEventListener('click', () => openFile(linkPaths[Number(link.dataset.link)]));
            });
            document.getElementById('emailModal').style.display = 'block';
        }

        function closeModal() {
            document.getElementById('emailModal').style.display = 'none';
        }

        function fileAddress(filePath) {
            const segments = filePath.split(pathSeparators);
            let prefix = '';
            if (drivePaths && /^[A-Za-z]:$/.test(segments[0])) {
                prefix = 'file:///' + segments.shift() + '/';
            }
            return prefix + segments.map(encodeURIComponent).join('/');
        }

        function openFile(filePath) {
            if (!filePath) {
                alert('File path not available');
                return;
            }
            window.open(fileAddress(filePath), '_blank');
        }

        function openEmailFile(filePath) {
            if (!filePath) {
                alert('Email file path not available');
                return;
            }
            openFile(filePath);
        }

        window.onclick = function(event) {
            if (event.target === document.getElementById('emailModal')) {
                closeModal();
            }
        };
