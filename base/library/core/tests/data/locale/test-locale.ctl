# Catalogue of the test locale
5 "Open the catalogue"
12 "first twelve"
12 "second twelve"
1 "one is never an entry"
20 ignored words "Tab\there" ignored after
21 "Say \"hi\" \\ done"
 22 "blank before the number"
23"quote right after the number"
24 "no closing quote
734 "Ko"
