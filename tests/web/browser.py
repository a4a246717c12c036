#!/usr/bin/python3
# A headless Chromium for the web remote's tests, driven line by line: each line on standard
# input is one JSON command, each answer one JSON line on standard output.
#   {"op": "open", "url": …}               {"op": "click", "css": …}
#   {"op": "texts", "css": …}  (the texts of every element that matches)
#   {"op": "js", "script": …}  (the value of `return …` in the page)
# Extra arguments are passed to Chromium (a host-resolver rule, say).
import json
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

profile = tempfile.TemporaryDirectory(prefix="jr-browser-")
options = webdriver.ChromeOptions()
options.binary_location = "/usr/bin/chromium"
for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--no-first-run", "--window-size=800,1280", "--user-data-dir=" + profile.name,
                 *sys.argv[1:]]:
    options.add_argument(argument)
driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
driver.set_page_load_timeout(20)
print(json.dumps({"ok": True, "value": "ready"}), flush=True)

for line in sys.stdin:
    try:
        command = json.loads(line)
        op = command["op"]
        value = None
        if op == "open":
            driver.get(command["url"])
        elif op == "click":
            driver.find_element(By.CSS_SELECTOR, command["css"]).click()
        elif op == "texts":
            value = [e.text for e in driver.find_elements(By.CSS_SELECTOR, command["css"])]
        elif op == "js":
            value = driver.execute_script(command["script"])
        else:
            raise ValueError("unknown op " + op)
        print(json.dumps({"ok": True, "value": value}), flush=True)
    except Exception as error:  # the test reads the reason
        print(json.dumps({"ok": False, "error": str(error).splitlines()[0] if str(error) else
                          type(error).__name__}), flush=True)

driver.quit()
profile.cleanup()
