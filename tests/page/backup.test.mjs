// The Backup & Restore screen against the real back end: the folder, the
// instant-backup counts, a backup on request, the list, and restore declined
// and accepted, with a file name that holds quotes, an apostrophe and a
// backslash travelling back exactly as the list answered it.
import assert from 'node:assert/strict';
import { copyFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerOf, startApp, until, waitForToast } from './harness.mjs';
import { screenshotThemes } from './fixtures/shots.mjs';
import { pageErrors, product } from './fixtures/catalogue.mjs';

const RESTORE_QUESTION = '⚠️ This will REPLACE all current data (products, invoices, stock) with this backup.\n\n'
  + 'This cannot be undone. Continue?';
const RESTART_MESSAGE = 'Backup restored successfully.\n\n'
  + 'Please close and reopen the application now for the restored data to take effect.';
const ODD_NAME = `qorvane_backup_it's "odd" \\ <b>&amp; name.db`;

const rowTexts = (page) => page.locator('#backupListBody tr').evaluateAll((rows) =>
  rows.map((tr) => [...tr.cells].slice(0, 3).map((td) => td.textContent)));

async function openBackup(page) {
  const status = answerOf(page, 'get_instant_backup_status');
  await page.click('.navbtn[data-view="backup"]');
  await status;
}

describe('backup and restore screen', () => {
  let app;

  before(async () => {
    app = await startApp();
    await app.createAdmin();
  });
  after(async () => { await app?.close(); });

  test('backs up on request and restores the chosen row only when the user agrees', async () => {
    const view = await app.openPage();
    const { page } = view;
    const productNames = async () => (await app.invoke('get_all_products')).map((p) => p.name).sort();
    try {
      await view.login();
      await openBackup(page);
      const folder = await page.textContent('#backupFolderPath');
      assert.equal(folder, path.join(app.folder, 'Documents', 'QorvaneBackup'));
      // The texts speak of this system's folders: no drive letter, no other system.
      assert.match(await page.textContent('#backupLocationText'), /^Backups are saved in your Documents folder/);
      assert.doesNotMatch(await page.textContent('#view-backup'), /\b[A-Z]:\\|Windows/);
      assert.match(await page.textContent('#instantLocalCount'), /^\d+ \/ 10$/);
      assert.equal(await page.textContent('#instantGdriveCount'), '—');
      assert.equal(await page.textContent('#instantGdriveFolder'), 'Not configured — set a folder in Shop Settings');
      // The start of work made the day's backup; remove it for the empty list.
      for (const row of await app.invoke('list_backups')) rmSync(row.full_path);
      await page.click('#refreshBackupListBtn');
      await page.locator('#backupListBody .empty-msg').waitFor();
      assert.deepEqual(await rowTexts(page), [['No backups yet. Click "Backup Now" to create the first one.']]);

      await app.invoke('add_product', { product: product('Before Tea') });
      const listed = answerOf(page, 'list_backups');
      await page.dblclick('#manualBackupBtn');
      await waitForToast(page, '✅ Backup completed successfully.');
      await listed;
      const [made] = await app.invoke('list_backups');
      assert.equal((await app.invoke('list_backups')).length, 1, 'a double click makes one backup');
      assert.equal(await page.textContent('#manualBackupBtn'), '💾 Backup Now');

      // A copy under a name full of quoting characters is the one restored.
      copyFileSync(made.full_path, path.join(folder, ODD_NAME));
      await app.invoke('add_product', { product: product('After Coffee') });
      await page.click('#refreshBackupListBtn');
      await page.getByText(ODD_NAME, { exact: true }).waitFor();
      const oddRow = page.locator('#backupListBody tr', { hasText: ODD_NAME });

      view.confirmAnswer = false;
      await oddRow.locator('button').click();
      await until(() => view.confirms.length === 1);
      assert.equal(view.confirms[0], RESTORE_QUESTION);
      assert.deepEqual(await productNames(), ['After Coffee', 'Before Tea']);

      view.confirmAnswer = true;
      const restoreCall = page.waitForRequest((r) => JSON.parse(r.postData() || '{}').cmd === 'restore_backup');
      await oddRow.locator('button').click();
      assert.equal(JSON.parse((await restoreCall).postData()).args.backupFilePath, path.join(folder, ODD_NAME));
      await waitForToast(page, '✅ Backup restored successfully. Please restart the application.');
      await until(() => view.messages.length === 1);
      assert.equal(view.messages[0], RESTART_MESSAGE);
      assert.deepEqual(await productNames(), ['Before Tea']);

      await screenshotThemes(view, 'backup');
      assert.deepEqual(pageErrors(view), []);
    } finally {
      await view.close();
    }
  });

  test('a backup deleted after the list was shown fails its restore with the back end text', async () => {
    const view = await app.openPage();
    const { page } = view;
    try {
      await view.login();
      await openBackup(page);
      const [first] = await app.invoke('list_backups');
      rmSync(first.full_path);
      await page.locator('#backupListBody tr', { hasText: first.file_name }).locator('button').click();
      await waitForToast(page, 'Restore failed: Selected backup file does not exist.', { error: true });
      assert.deepEqual(view.messages, []);
    } finally {
      await view.close();
    }
  });
});
