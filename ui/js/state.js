// State the screens share. Each list has exactly one writer function here;
// screens read the exported bindings (live, read-only for importers) and may
// subscribe to hear when a list is replaced.
import { LOAD_FAILED, loadOrLog } from "./helpers.js";

function listeners() {
  const all = [];
  return {
    add: (fn) => all.push(fn),
    tell: (value) => {
      for (const fn of all) {
        try {
          fn(value);
        } catch (err) {
          console.error("State listener failed:", err);
        }
      }
    },
  };
}

// The logged-in user record ({id, name, email, role}); null before login.
export let currentUser = null;

export function setCurrentUser(user) {
  currentUser = user || null;
}

// Products that can be sold now, exactly as get_products answered (by name).
export let saleableProducts = [];

export function setSaleableProducts(list) {
  saleableProducts = Array.isArray(list) ? list : [];
}

// Every product, as the last get_all_products answered (by name). It is the
// catalogue both the Products screen and the vendor dialog's picker show.
export let catalogueProducts = [];
const catalogueListeners = listeners();

export function setCatalogueProducts(list) {
  catalogueProducts = Array.isArray(list) ? list : [];
  catalogueListeners.tell(catalogueProducts);
}

export const onCatalogueProducts = catalogueListeners.add;

// The vendor list of the last get_vendors answer.
export let vendors = [];
const vendorListeners = listeners();

export function setVendors(list) {
  vendors = Array.isArray(list) ? list : [];
  vendorListeners.tell(vendors);
}

export const onVendors = vendorListeners.add;

// The page's one copy of the shop's settings. It is replaced whole by every
// answer of get_shop_settings and by the record a settings screen has just
// saved; it is never merged, so a reader always sees one consistent record.
// The two mail keys stay absent until the back end has answered.
export let shopSettings = {
  shop_name: "",
  shop_address: "",
  shop_phone: "",
  shop_email: "",
  currency: "BDT",
  gdrive_backup_folder: "",
  daily_report_time_1: "21:00",
  daily_report_time_2: "",
  drive_report_time_1: "",
  drive_report_time_2: "",
  monthly_report_day: 1,
  monthly_report_time: "09:00",
  max_backups: 10,
  daily_email_enabled: 1,
  low_stock_email_enabled: 1,
  low_stock_email_thresholds: "3,1,0",
  low_stock_ui_enabled: 1,
  low_stock_ui_threshold: 3,
  vendor_auto_order_enabled: 0,
  vendor_auto_order_threshold: 3,
};
const settingsListeners = listeners();

// True once the cache holds the stored record (an answer of the back end, or
// a record built from one and saved). Until then the cache holds only the
// built-in values above, and a settings screen that sent them whole would
// overwrite what the shop has stored.
export let shopSettingsStored = false;

export function setShopSettings(record) {
  if (record && typeof record === "object") {
    shopSettings = record;
    shopSettingsStored = true;
  }
  settingsListeners.tell(shopSettings);
}

export const onShopSettings = settingsListeners.add;

// Never fails: when the settings cannot be read the page keeps what it held,
// so the start of work goes on with the built-in currency. Answers the cache.
export async function loadShopSettings() {
  const settings = await loadOrLog("get_shop_settings", "shop settings");
  setShopSettings(settings === LOAD_FAILED ? undefined : settings);
  return shopSettings;
}
