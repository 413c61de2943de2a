// The settings record as the two settings screens (Shop Settings and
// Automation Settings) load and save it: each fills its own controls from
// the page's one copy, writes its own keys over a copy of it and sends the
// whole record.
import { errorText, invoke, showToast, withBusyButton } from "./helpers.js";
import { loadShopSettings, setShopSettings, shopSettings, shopSettingsStored } from "./state.js";

// A stored value for a text control; null and absent values show empty.
export const textOf = (value) => (value === null || value === undefined ? "" : String(value));

// The one load step of both settings screens: the save button stays off
// while the cache is refreshed, the controls are filled from it, and saving is
// allowed only when the cache holds the stored record. Answers that verdict.
export async function loadSettingsInto(saveButton, fill) {
  saveButton.disabled = true;
  await loadShopSettings();
  fill(shopSettings);
  saveButton.disabled = !shopSettingsStored;
  return shopSettingsStored;
}

// The one save step of both settings screens: the whole record behind the
// busy button; on success it becomes the cache, whose listeners carry it to
// the currency, the invoice's "From" block and its totals.
// refreshDashboard: what draws the dashboard's figures again.
export function saveSettingsRecord(saveButton, record, failurePhrase, savedText, refreshDashboard) {
  return withBusyButton(saveButton, async () => {
    try {
      await invoke("save_shop_settings", { settings: record });
    } catch (err) {
      showToast(failurePhrase + errorText(err), true);
      return;
    }
    setShopSettings(record);
    refreshDashboard();
    showToast(savedText);
  });
}
