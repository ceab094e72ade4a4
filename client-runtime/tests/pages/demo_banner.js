// A page that demonstrates the banner: the demo may be started twice, and
// its timer moves the banner while the page waits.
function check(what, ok) {
  if (!ok) throw new Error(what);
}

control.ProductName = "Viewer Pro";
control.SetCorporateColor(0, 80, 160);
host.wait(200);
var still = host.bannerPicture();
check("no banner in the page", still !== "");
host.wait(1500);
check("the banner changed before the demo started", host.bannerPicture() === still);

control.DoDemoBanner();
control.DoDemoBanner();
host.wait(2500);
var moved = host.bannerPicture();
check("the demo did not move the banner", moved !== still);
check("the banner changed its size", moved.split(":")[0] === still.split(":")[0]);
host.echo("SCRIPT PASSED");
