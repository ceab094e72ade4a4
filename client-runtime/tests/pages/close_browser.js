// The page's last step closes the browser window it lives in.
host.echo("frame open before CloseBrowser: " + host.frameOpen);
control.SetupIsComplete = true;
control.CloseBrowser();
host.echo("frame open after CloseBrowser: " + host.frameOpen);
host.echo("SCRIPT PASSED");
